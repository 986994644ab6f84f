#pragma once
// A progress dialog's label that fits the screen the dialog is on: a long
// file name in it would otherwise widen the dialog past the screen's edge,
// its counts and buttons with it.

#include <QString>

class QProgressDialog;
class QWidget;

// The widest a line of a dialog may be on the screen it (or its parent) is
// on: two thirds of what the screen offers, leaving room for the dialog's
// margins and frame.
int screen_line_room(const QWidget& widget);

// Shows a modal warning box whose text names path: a path wider than the
// room (a long file name has nowhere to wrap, and the box would cut it at
// its edge) is shortened in its middle, and the box's tool tip holds the
// whole text.
void show_screen_fitting_warning(QWidget* parent, const QString& title, const QString& text, const QString& path);

// Sets the label to the text shortened to that room (ShortenedText.h: the
// path gives up its middle first) and the whole text as the dialog's tool
// tip.
void set_screen_fitting_label(QProgressDialog& dialog, const QString& text, const QString& path);
