/*
 * Chooses the first zoom and position of an image window from plain sizes, and later enlarges a
 * window whose parts need more room. initial_window_rect expects the zoom found for the same
 * image, screen and margins. fit_window_to_parts detects an unmoved window by comparing its
 * position with centred_on, so both placements must share that rounding.
 */
#include "image/ImageWindowSizing.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>

namespace {

constexpr double zoom_step = 1.2;
constexpr double zoom_step_down = 0.8333333333333334; // 1 / 1.2

} // namespace

double initial_image_zoom(QSize image, QSize screen, QSize margins) {
    const double w = image.width();
    const double h = image.height();
    double z = 1;
    // A 1000 x 1000 image with margins 40 x 150 on a 1000 x 800 screen takes three steps, 0.833,
    // 0.694 and 0.579, where 579 + 150 fits into 800. The break ends the loop when the margins
    // alone exceed the screen.
    while (z * w + margins.width() > screen.width() || z * h + margins.height() > screen.height()) {
        z *= zoom_step_down;
        if (z <= 0.1) break;
    }
    while (z < 10 && z * w < 200 && z * h < 200) z *= zoom_step;
    return z;
}

QPoint centred_on(QSize screen, QSize window) {
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

QRect initial_window_rect(QSize image, QSize screen, QSize margins, double zoom) {
    const QSize size(static_cast<int>(zoom * image.width() + margins.width()),
                     static_cast<int>(zoom * image.height() + margins.height()));
    return QRect(centred_on(screen, size), size);
}

QSize primary_screen_size() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry().size();
    return QSize(800, 600);
}

void fit_window_to_parts(QMainWindow& window) {
    // Applies style and fonts first, since the size hints depend on them.
    window.ensurePolished();
    QSize need = window.minimumSizeHint();
    need.setWidth(std::max(need.width(), window.statusBar()->minimumSizeHint().width()));
    const QSize was = window.size();
    const QSize grown = was.expandedTo(need);
    if (grown != was) {
        const QSize screen = primary_screen_size();
        const QPoint moved = window.pos() == centred_on(screen, was)
                                 ? centred_on(screen, grown)
                                 : window.pos() -
                                       QPoint((grown.width() - was.width()) / 2, (grown.height() - was.height()) / 2);
        window.resize(grown);
        window.move(moved);
    }
    if (window.minimumSize() != need) window.setMinimumSize(need);
}
