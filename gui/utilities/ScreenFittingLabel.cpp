#include "utilities/ScreenFittingLabel.h"

#include "utilities/ShortenedText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QScreen>
#include <QWidget>

int screen_line_room(const QWidget& widget) {
    const QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().width() : 800;
    return available * 2 / 3;
}

void set_screen_fitting_label(QProgressDialog& dialog, const QString& text, const QString& path) {
    const QFontMetrics metrics = dialog.fontMetrics();
    dialog.setLabelText(shortened_text(text, path, screen_line_room(dialog),
                                       [&metrics](const QString& t) { return metrics.horizontalAdvance(t); }));
    dialog.setToolTip(text);
}
