/*
 * Fills a tab widget with read-only text views, one for each entry of a fixed table of titles and
 * resource paths. The constructor registers the resources first, since licence_text then reads
 * each path through QFile. A file that cannot be opened does not stop the window: its tab shows
 * the message instead.
 */
#include "app/AboutLicensesDlg.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

// Resources of a static library are registered by hand.
static void init_licence_resources() { Q_INIT_RESOURCE(about_dialogs); }

// The failure message comes back in place of the content, so a caller cannot tell the two apart
// except by the text.
QString licence_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unable to open ") + path;
    return QString::fromUtf8(file.readAll());
}

AboutLicensesDlg::AboutLicensesDlg(QWidget* parent) : QWidget(parent) {
    init_licence_resources();
    setWindowTitle(QStringLiteral("Tessel2Vantorix : Licenses"));
    resize(600, 600);
    auto* tabs = new QTabWidget(this);
    // Table order is tab order; a further licence needs only a new entry here and its file in the
    // resources.
    const struct {
        const char* title;
        const char* path;
    } pages[] = {
        {"Licenses", ":rsrc/about_licenses/note1.txt"},
        {"LGPL v3", ":rsrc/about_licenses/license_lgpl.txt"},
        {"GPL v3", ":rsrc/about_licenses/license_gpl.txt"},
        {"HDF5", ":rsrc/about_licenses/license_hdf5.txt"},
    };
    for (const auto& page : pages) {
        auto* view = new QPlainTextEdit(tabs);
        view->setReadOnly(true);
        view->setPlainText(licence_text(QString::fromLatin1(page.path)));
        // Every tab opens at the top of its text.
        view->moveCursor(QTextCursor::Start);
        // Scrolls the view to the cursor just moved to the start.
        view->ensureCursorVisible();
        tabs->addTab(view, QString::fromLatin1(page.title));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
}
