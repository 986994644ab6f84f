/*
 * Creates spin boxes and buttons with an object name set from Latin-1 text; a parent, where given,
 * owns the control and deletes it.
 */
#include "utilities/NamedWidgets.h"

#include <QPushButton>
#include <QSpinBox>

QSpinBox* spin_box(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    return box;
}

QPushButton* push_button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}
