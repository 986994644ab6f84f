/*
 * Wraps the toolkit's file dialogs around two remembered values, the last folder and the last
 * image filter, which save and load carry across program runs. A dialog opens in the remembered
 * folder, and an accepted path updates it. The image save dialog also completes the suffix and
 * asks about overwriting itself, looping until a path is settled or the user cancels.
 */
#include "shell/FileDlgHelper.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QString image_file_name_with_suffix(const QString& path, const QString& selected_filter) {
    // The suffix is what follows the last dot, in lower case: "scan.v2" has "v2" and becomes
    // "scan.v2.tif", while "scan.TIF" stays as it is.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (selected_filter.contains(QLatin1String("*.tif"))) {
        // Comparing the start accepts "tiff" as well as "tif".
        if (!suffix.startsWith(QLatin1String("tif"))) return path + QLatin1String(".tif");
    } else if (selected_filter.contains(QLatin1String("*.txt"))) {
        if (!suffix.startsWith(QLatin1String("txt"))) return path + QLatin1String(".txt");
    }
    return path;
}

// The working directory serves until load finds a stored folder or a dialog is accepted.
FileDlgHelper::FileDlgHelper() : last_dir_(QDir::currentPath()) {}

void FileDlgHelper::save(QSettings& store, const QString& prefix) {
    store.setValue(prefix + "last_dir", last_dir_);
    store.setValue(prefix + "last_image_filter", last_image_filter_);
}

void FileDlgHelper::load(QSettings& store, const QString& prefix) {
    const QString dir = store.value(prefix + "last_dir", QString()).toString();
    // A missing or empty entry must not wipe the folder set by the constructor.
    if (!dir.isEmpty()) last_dir_ = dir;
    last_image_filter_ = store.value(prefix + "last_image_filter", QString()).toString();
}

QString FileDlgHelper::getOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
    const QString path =
        QFileDialog::getOpenFileName(parent, caption, last_dir_, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) remember_dir(path);
    return path;
}

QString FileDlgHelper::getSaveFileName(QWidget* parent, const QString& caption, const QString& filter) {
    const QString path =
        QFileDialog::getSaveFileName(parent, caption, last_dir_, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) remember_dir(path);
    return path;
}

QString FileDlgHelper::getSaveImageFileName(QWidget* parent, const QString& caption, bool text_allowed) {
    QString filter = QStringLiteral("Images (*.tif *.tiff)");
    if (text_allowed) filter += QStringLiteral(";; Text files (*.txt)");
    QString path;
    for (;;) {
        QString selected = last_image_filter_;
        // Without the text choice a remembered "*.txt" filter is not in the list, and it would
        // make the suffix step append ".txt" to an image. The remembered filter itself is left for
        // the next dialog that allows text.
        if (!text_allowed && last_image_filter_.contains(QLatin1String("*.txt"))) selected.clear();
        path = ask_save_file_name(parent, caption, last_dir_, filter, &selected);
        // Cancelling changes neither the folder nor the filter of this round.
        if (path.isEmpty()) return QString();
        // Stored before the overwrite question, so after a "No" the dialog reopens with the filter
        // just chosen.
        last_image_filter_ = selected;
        path = image_file_name_with_suffix(path, selected);
        // The check runs on the completed path: "scan" typed with the image filter asks about
        // "scan.tif", the name that is returned.
        if (!QFileInfo::exists(path) || ask_overwrite(parent, path)) break;
    }
    remember_dir(path);
    return path;
}

// Takes a folder as it is and a file by its parent folder. When neither exists, the old folder
// stays, so the file itself need not exist yet.
void FileDlgHelper::remember_dir(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    if (info.isDir()) {
        last_dir_ = path;
    } else if (QFileInfo::exists(info.path())) {
        last_dir_ = info.path();
    }
}

QString FileDlgHelper::ask_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                          const QString& filter, QString* selected_filter) {
    // The toolkit's own overwrite question is off because it would ask about the name before the
    // suffix is added; getSaveImageFileName asks afterwards.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selected_filter,
                                        QFileDialog::DontConfirmOverwrite);
}

bool FileDlgHelper::ask_overwrite(QWidget* parent, const QString& path) {
    return QMessageBox::question(parent, QStringLiteral("Overwrite"),
                                 QStringLiteral("File ") + path + QStringLiteral(" exists. Overwrite it?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
