/*
 * Paints the lamp as a fixed-size disc: setState() keeps the state and requests a repaint only
 * when it changes, and paintEvent() picks outline and fill from it.
 */
#include "app/DevStateLED.h"

#include <QPainter>

DevStateLED::DevStateLED(QWidget* parent) : QWidget(parent) { setFixedSize(25, 25); }

void DevStateLED::setState(DevStateLED::State state) {
    if (int(state) == state_) return;
    state_ = int(state);
    update();
}

void DevStateLED::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    switch (state_) {
    case Idle:
        painter.setPen(QColor(79, 53, 15));
        painter.setBrush(QColor(255, 120, 40));
        break;
    case Measuring:
        painter.setPen(QColor(Qt::darkGreen));
        painter.setBrush(QColor(Qt::green));
        break;
    default:
        painter.setPen(QColor(Qt::darkGray));
        painter.setBrush(QColor(Qt::gray));
        break;
    }
    // At 25 by 25 pixels the circle measures 22 by 22, which leaves room for the outline.
    painter.drawEllipse(QRect(1, 1, width() - 3, height() - 3));
}
