#include "utilities/ScreenFittingLabel.h"

#include "utilities/ShortenedText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace {

int available_width(const QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : 800;
}

} // namespace

int screen_line_room(const QWidget& widget) { return available_width(widget.screen()) * 2 / 3; }

void show_screen_fitting_warning(QWidget* parent, const QString& title, const QString& text, const QString& path) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The box sets its width as it is shown and breaks lines at blanks and
    // after a separator; a part of the path wider than its text it cuts at
    // its edge. So the path is shortened to the width the box gave its text,
    // which the shorter text may narrow again.
    box.show();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QFontMetrics metrics = box.fontMetrics();
    const TextWidth width = [&metrics](const QString& t) { return metrics.horizontalAdvance(t); };
    const auto room = [&] {
        if (box.layout()) box.layout()->activate();
        return label->contentsRect().width() - width(QStringLiteral("\""));
    };
    const auto cut = [&](const QString& shown_path) {
        const QStringList parts = shown_path.split(QLatin1Char('/'));
        const int r = room();
        return std::any_of(parts.begin(), parts.end(), [&](const QString& part) { return width(part) > r; });
    };
    QString shown_path = path;
    for (int pass = 0; label && pass < 4 && cut(shown_path); ++pass) {
        shown_path = shortened_text(path, path, room(), width);
        QString shown = text;
        box.setText(shown.replace(path, shown_path));
        box.setToolTip(text);
    }
    box.exec();
}

void set_screen_fitting_label(QProgressDialog& dialog, const QString& text, const QString& path) {
    const QFontMetrics metrics = dialog.fontMetrics();
    dialog.setLabelText(shortened_text(text, path, screen_line_room(dialog),
                                       [&metrics](const QString& t) { return metrics.horizontalAdvance(t); }));
    dialog.setToolTip(text);
}
