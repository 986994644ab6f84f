#pragma once
// The panels' plain controls, each made under an object name by which it can
// be found (findChild) without a getter of its own.

#include <QString>

class QPushButton;
class QSpinBox;
class QWidget;

QSpinBox* spin_box(QWidget* parent, const char* name, int minimum, int maximum);
QPushButton* push_button(QWidget* parent, const char* name, const QString& text);
