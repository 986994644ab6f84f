/*
 * Keeps reported values in a ring buffer and paints them as vertical green bars, oldest on the
 * left. feedValue() stores and requests a repaint; paintEvent() scales by the current maximum.
 */
#include "app/UsedMemIndicator.h"

#include <QPainter>
#include <QPen>

UsedMemIndicator::UsedMemIndicator(QWidget* parent) : QWidget(parent), history_(std::make_unique<UsedMemHistory>()) {
    setFixedSize(96, 30);
}

UsedMemIndicator::~UsedMemIndicator() = default;

void UsedMemIndicator::feedValue(uint value) {
    history_->samples[history_->write_index] = value;
    history_->write_index = (history_->write_index + 1) % UsedMemHistory::size;
    update();
}

// Requests no repaint; the new scale shows at the next one.
void UsedMemIndicator::setMaximumValue(uint value) { history_->maximum = value; }

void UsedMemIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setBrush(QColor(215, 215, 210));
    painter.drawRect(rect());
    painter.setPen(QPen(QBrush(QColor(70, 210, 50)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const double w = width(), h = height();
    const double maximum = history_->maximum;
    int k = 1;
    // Starts one past the slot to be overwritten next, so 63 of the 64 samples are drawn.
    for (int i = (history_->write_index + 1) % UsedMemHistory::size; i != history_->write_index;
         i = (i + 1) % UsedMemHistory::size, ++k) {
        const double x = (w - 2) * k / 64.0 + 1;
        // At height 30 a sample of half the maximum gives y = 14.5; a full one reaches 0.
        const double y = (1 - history_->samples[i] / maximum) * (h - 1);
        painter.drawLine(QPointF(x, h - 1), QPointF(x, y));
    }
}
