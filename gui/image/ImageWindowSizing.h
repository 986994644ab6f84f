#pragma once
// Initial zoom and placement of a new image window: a pure function of the
// image size, the screen size and the room the window's frame takes; and
// growing such a window to what its parts need.

#include <QRect>
#include <QSize>

class QMainWindow;

// Margins the window needs around its image: live windows (toolbar and
// status bar) and frame windows.
inline const QSize image_window_margins{40, 150};
inline const QSize frames_window_margins{20, 50};

// The primary screen's size; 800 x 600 without a screen.
QSize primary_screen_size();

// 1, shrunk by 1.2 while the window would not fit the screen (stopping at
// 0.1 or below), then grown by 1.2 while the image is below 200 pixels both
// ways and the zoom below 10.
double initial_image_zoom(QSize image, QSize screen, QSize margins);

// The window of the zoomed image plus margins (truncated), centred on the
// screen; it may be larger than the screen.
QRect initial_window_rect(QSize image, QSize screen, QSize margins, double zoom);

// The top-left corner of a window of size `window` centred on the screen.
QPoint centred_on(QSize screen, QSize window);

// Grows the window to what its parts need, and keeps that as its minimum:
// the size formula may leave it smaller than its image area's minimum or its
// status bar, whose labels Qt squeezes to any width (clipping "Max: 250" to
// "Max: 2"). Qt would grow it from its top-left corner; here a window still
// centred on the screen is centred again, one the user moved grows about its
// own centre.
void fit_window_to_parts(QMainWindow& window);
