/*
 * Draws a bar with two handles and lets the user drag either end of a selection or the whole of
 * it. A press chooses the drag mode and notes the starting values, moves compute new values and
 * emit dragSelectionChanged, and the release emits selectionChanged if the selection differs from
 * its start. A press is measured against the handle positions stored by the last painting.
 * pixel_of and value_of convert between values and pixels, dividing by spans that setRange and
 * resizeEvent keep at 1 or more.
 */
#include "utilities/RangeSlider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// A handle is grabbed from this many pixels away.
constexpr int grab_distance = 20;
// Shift-drags move by an eighth of the mouse's way.
constexpr std::int64_t fine_divisor = 8;
// The bar leaves this many pixels free at each side for the handle flags.
constexpr int bar_margin = 2;

} // namespace

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent), fill_colour_(Qt::green), line_colour_(Qt::darkGreen) {
    const QFontMetrics fm = fontMetrics();
    setMinimumSize(2 * fm.averageCharWidth(), fm.height() * 2 / 3);
}

// Takes 64 bits so that a sum beyond int is brought into the range before it is narrowed.
int RangeSlider::clamp_to_range(std::int64_t value) const {
    return static_cast<int>(std::clamp<std::int64_t>(value, minimum_, maximum_));
}

int RangeSlider::pixel_of(std::int64_t value) const {
    const std::int64_t offset = std::clamp<std::int64_t>(value - minimum_, 0, value_span_);
    // With a range of 0 to 100 over 200 pixels, 50 lands on 200 * 50 / 100 + 2 = 102, and
    // value_of(102) returns 50. With 0 to 1000, 7 lands on pixel 3, which reads back as 5, since
    // both divisions truncate.
    return static_cast<int>(pixel_span_ * offset / value_span_ + bar_margin);
}

int RangeSlider::value_of(int x) const {
    return clamp_to_range(value_span_ * (x - bar_margin) / pixel_span_ + minimum_);
}

// Mode 1 reports a settled change, 2 one in progress; with another number the change stays silent.
void RangeSlider::emit_by_mode(int emit_mode) {
    if (emit_mode == 1)
        emit selectionChanged(low_, high_);
    else if (emit_mode == 2)
        emit dragSelectionChanged(low_, high_);
}

void RangeSlider::setLow(int value, int emit_mode) {
    // The low end stops at the high one instead of pushing it: in a range of 0 to 100 with 20 to
    // 60 selected, setLow(80) gives 60 to 60.
    const int v = std::min(clamp_to_range(value), high_);
    if (v == low_) return;
    low_ = v;
    update();
    emit_by_mode(emit_mode);
}

void RangeSlider::setHigh(int value, int emit_mode) {
    const int v = std::max(clamp_to_range(value), low_);
    if (v == high_) return;
    high_ = v;
    update();
    emit_by_mode(emit_mode);
}

// Accepts the ends in either order. Unlike setLow and setHigh, it repaints and emits even when
// nothing changed.
void RangeSlider::setSelection(int a, int b, int emit_mode) {
    low_ = clamp_to_range(std::min(a, b));
    high_ = clamp_to_range(std::max(a, b));
    update();
    emit_by_mode(emit_mode);
}

void RangeSlider::setRange(int a, int b) {
    minimum_ = std::min(a, b);
    maximum_ = std::max(a, b);
    if (a == b) {
        // An empty range gets one step below; at the bottom of int, above.
        if (a > INT_MIN)
            minimum_ = a - 1;
        else
            maximum_ = a + 1;
    }
    // Subtracted in 64 bits: from INT_MIN to INT_MAX the span is 4294967295, too large for int.
    value_span_ = static_cast<std::int64_t>(maximum_) - minimum_;
    const int new_low = std::min(clamp_to_range(low_), high_);
    if (new_low != low_) {
        low_ = new_low;
        update();
        emit selectionChanged(low_, high_);
    }
    const int new_high = std::max(clamp_to_range(high_), low_);
    if (new_high != high_) {
        high_ = new_high;
        update();
        emit selectionChanged(low_, high_);
    }
    update();
}

void RangeSlider::resizeEvent(QResizeEvent* event) {
    pixel_span_ = std::max(1, width() - 2 * bar_margin);
    QWidget::resizeEvent(event);
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Read once at the press, so pressing or releasing Shift later does not alter the running
    // drag.
    fine_ = (event->modifiers() & Qt::ShiftModifier) != 0;
    const int x = event->pos().x();
    const int dl = std::abs(x - low_pixel_);
    const int dh = std::abs(x - high_pixel_);
    const int dm = std::abs(x - ((low_pixel_ + high_pixel_) >> 1));
    // Between the handles a press counts however far away they are; outside them it must be within
    // the grab distance.
    if (dl > grab_distance && dh > grab_distance && (x < low_pixel_ || x > high_pixel_)) {
        drag_mode_ = drag_none;
        return;
    }
    press_x_ = x;
    // Without Control the nearest of low handle, high handle and midpoint wins. With handles at 50
    // and 150, a press at 60 takes the low one (10 against 40 to the middle) and one at 80 takes
    // both (30 against 20). Where the handles coincide, the side of the press decides, and a press
    // exactly on them moves both.
    if (event->modifiers() & Qt::ControlModifier)
        drag_mode_ = drag_both;
    else if ((dl < dh && dl < dm) || (dl == dh && x < low_pixel_))
        drag_mode_ = drag_low;
    else if ((dh < dl && dh < dm) || (dl == dh && x > high_pixel_))
        drag_mode_ = drag_high;
    else
        drag_mode_ = drag_both;
    if (drag_mode_ != drag_high) low_at_drag_start_ = low_;
    if (drag_mode_ != drag_low) high_at_drag_start_ = high_;
    emit draggingActive(true);
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (drag_mode_ == drag_none) return;
    const std::int64_t v = value_of(event->pos().x());
    const std::int64_t p = value_of(press_x_);
    switch (drag_mode_) {
    case drag_low: {
        // Without Shift the end jumps to the mouse. With it, a press at value 40 and a mouse now
        // at 56 move a start of 42 to 42 + 16 / 8 = 44.
        const std::int64_t target = fine_ ? (v - p) / fine_divisor + low_at_drag_start_ : v;
        const int t = std::min(clamp_to_range(target), high_);
        if (t == low_) return;
        low_ = t;
        break;
    }
    case drag_high: {
        const std::int64_t target = fine_ ? (v - p) / fine_divisor + high_at_drag_start_ : v;
        const int t = std::max(clamp_to_range(target), low_);
        if (t == high_) return;
        high_ = t;
        break;
    }
    default: {
        // The whole selection stops at either end of the range without
        // changing its width.
        std::int64_t d = v - p;
        // In a range of 0 to 100, the selection 20 to 60 dragged by 50 gets d = 40 and ends at 60
        // to 100.
        if (high_at_drag_start_ + d > maximum_) d = static_cast<std::int64_t>(maximum_) - high_at_drag_start_;
        if (low_at_drag_start_ + d < minimum_) d = static_cast<std::int64_t>(minimum_) - low_at_drag_start_;
        if (fine_) d /= fine_divisor;
        low_ = clamp_to_range(std::min(low_at_drag_start_, high_at_drag_start_) + d);
        high_ = clamp_to_range(std::max(low_at_drag_start_, high_at_drag_start_) + d);
        break;
    }
    }
    update();
    emit dragSelectionChanged(low_, high_);
}

void RangeSlider::mouseReleaseEvent(QMouseEvent*) {
    if (drag_mode_ != drag_none) emit draggingActive(false);
    // A drag of the whole selection moves both ends by the same d, so the low end alone shows
    // whether anything changed.
    if ((drag_mode_ == drag_low || drag_mode_ == drag_both) && low_ != low_at_drag_start_)
        emit selectionChanged(low_, high_);
    else if (drag_mode_ == drag_high && high_ != high_at_drag_start_)
        emit selectionChanged(low_, high_);
    drag_mode_ = drag_none;
}

// QWidget's own handler would pass the second press to mousePressEvent; replacing it keeps a
// double click from starting another drag.
void RangeSlider::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

void RangeSlider::paintEvent(QPaintEvent*) {
    if (width() < 6 || height() < 6) return;
    low_pixel_ = pixel_of(low_);
    high_pixel_ = pixel_of(high_);
    QRect bar = rect();
    bar.setTop(3);
    // One row less, because a one-pixel outline reaches a row below its rectangle: at a height of
    // 20 the bar covers rows 3 to 18 and its outline ends on 19.
    bar.setHeight(bar.height() - 1);

    QPainter painter(this);
    const auto segment = [&](int x1, int x2) { return QRect(QPoint(x1, bar.top()), QPoint(x2, bar.bottom())); };
    painter.setPen(Qt::darkGray);
    painter.setBrush(Qt::gray);
    if (low_pixel_ > bar_margin) painter.drawRect(segment(bar_margin, low_pixel_));
    if (high_pixel_ < width() - bar_margin) painter.drawRect(segment(high_pixel_, width() - bar_margin));
    // With both ends on one pixel there is no filled part, but the flags below are still drawn.
    if (low_pixel_ < high_pixel_) {
        painter.setPen(line_colour_);
        painter.setBrush(fill_colour_);
        painter.drawRect(segment(low_pixel_, high_pixel_));
    }

    painter.setPen(QPen(line_colour_, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Two small flags above the bar, pointing outwards.
    painter.drawLine(low_pixel_, bar.top(), low_pixel_, 0);
    painter.drawLine(low_pixel_, 0, low_pixel_ - 3, 0);
    painter.drawLine(low_pixel_, bar.top(), low_pixel_ - 3, 0);
    painter.drawLine(high_pixel_, bar.top(), high_pixel_, 0);
    painter.drawLine(high_pixel_, 0, high_pixel_ + 3, 0);
    painter.drawLine(high_pixel_, bar.top(), high_pixel_ + 3, 0);
}
