/*
 * Keeps a view rectangle in image pixels and a scale per axis, and renders the part they select
 * into a back buffer that paintEvent copies to the screen. New data, zooming, scrolling, grey
 * levels and resizing change this state and then call redraw(). Zooming and dragging first confine
 * the rectangle to the image and report it, so that scroll bars can follow. Rectangle and scales
 * must change together, since the rectangle's width is the widget's width divided by scale_x_.
 */
#include "image/LazyImagePainter.h"

#include "image/DataOperations.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double zoom_min = 0.1;
constexpr double zoom_max = 20;
constexpr double wheel_step = 1.2;

// Zoom factors close to 1 become exactly 1, where pixels map one to one.
double clamped_zoom(double z) {
    z = std::clamp(z, zoom_min, zoom_max);
    // The limits are exclusive: 0.95 becomes 1, while 0.9 and 1.1 stay as they are.
    return (z > 0.9 && z < 1.1) ? 1.0 : z;
}

// qRound for values that may lie beyond int (huge images at high zoom).
int round_to_int(double v) {
    // The negated test also catches NaN, which fails every ordering comparison and becomes 0.
    // Converting an out-of-range double to int would be undefined.
    if (!(v > double(INT_MIN))) return v != v ? 0 : INT_MIN;
    if (v >= double(INT_MAX)) return INT_MAX;
    return qRound(v);
}

qulonglong to_u64(double v) {
    if (!(v > 0)) return 0;
    // The bound is 2^64, because the largest 64-bit integer has no exact double; values from there
    // on saturate.
    if (v >= 18446744073709551616.0) return ~qulonglong(0);
    return qulonglong(v);
}

} // namespace

void LazyDataStats::set_source(const DataView& source) {
    source_ = source;
    dirty_ = true;
}

double LazyDataStats::maximum() {
    if (dirty_) update();
    return maximum_;
}

double LazyDataStats::sum() {
    if (dirty_) update();
    return sum_;
}

void LazyDataStats::update() {
    // One call yields both values, so asking for the maximum and then the sum scans the image
    // once. Without data both are 0. As doubles, values above 2^53 may lose their lowest digits.
    dirty_ = false;
    uint64_t maximum = 0;
    uint64_t sum = 0;
    if (source_.data()) data_max_and_sum(source_, maximum, sum);
    maximum_ = double(maximum);
    sum_ = double(sum);
}

LazyImagePainter::LazyImagePainter(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &LazyImagePainter::show_context_menu);
}

void LazyImagePainter::set_image(pData image) {
    if (!image) return;
    set_view(DataView(image));
}

void LazyImagePainter::set_view(const DataView& view) {
    if (!view.data()) return;
    view_ = view;
    // The cache belongs to the previous view and must not outlive it.
    binned_cache_.clear();
    // The two signals ask for the values at once, so the scan happens here; redraw() reuses the
    // maximum for auto contrast.
    stats_.set_source(view_);
    emit maximum_changed(to_u64(stats_.maximum()));
    emit sum_value_changed(to_u64(stats_.sum()));
    if (!zoomed_to_fit_) {
        zoomed_to_fit_ = true;
        autozoom();
    }
    redraw();
}

void LazyImagePainter::clear_view() {
    view_ = DataView();
    binned_cache_.clear();
    stats_.set_source(view_);
    emit maximum_changed(0);
    emit sum_value_changed(0);
    redraw();
}

void LazyImagePainter::update_interpolation() {
    // interp_enabled_ keeps the user's choice, grey_.interpolate what the renderer gets. At scale
    // 1 on both axes it is switched off, and the choice returns with the next zoom.
    grey_.interpolate = (scale_x_ != 1 || scale_y_ != 1) ? interp_enabled_ : 0;
}

void LazyImagePainter::autozoom() {
    if (!has_data() || view_.xsize() < 1 || view_.ysize() < 1) return;
    // A widget not laid out yet counts as one pixel, so the scales stay finite.
    const double w = std::max(width(), 1);
    const double h = std::max(height(), 1);
    // A 1000 x 500 image in an 800 x 600 widget gives 0.8 and 1.2. Keeping the aspect takes 0.8
    // for both, so the view is 1000 x 750 image pixels and confine_view centres it with its top at
    // -125. The 0.1 to 20 limits of set_zoom do not apply here.
    scale_x_ = w / view_.xsize();
    scale_y_ = h / view_.ysize();
    if (scale_x_ > 0.98 && scale_x_ < 1.02) scale_x_ = 1;
    if (scale_y_ > 0.98 && scale_y_ < 1.02) scale_y_ = 1;
    if (keep_aspect_) scale_x_ = scale_y_ = std::min(scale_x_, scale_y_);
    view_rect_ = QRectF(0, 0, w / scale_x_, h / scale_y_);
    confine_view();
    signalize_virtual_view();
    update_interpolation();
    redraw();
    emit scale_changed(scale_x_, scale_y_);
}

void LazyImagePainter::set_zoom(double zoom_x, double zoom_y, bool notify) {
    const double a = clamped_zoom(zoom_x);
    const double b = clamped_zoom(zoom_y);
    // zoom_at multiplies the current scales, so the targets are divided by them. If rounding
    // misses 1 slightly, clamped_zoom there restores it.
    zoom_at(QPoint(width() / 2, height() / 2), a / scale_x_, b / scale_y_, notify);
}

void LazyImagePainter::set_zoom_level_100() { set_zoom(1, 1, true); }

void LazyImagePainter::zoom_at(QPoint anchor, double factor_x, double factor_y, bool notify) {
    const double old_x = scale_x_;
    const double old_y = scale_y_;
    scale_x_ = clamped_zoom(old_x * factor_x);
    scale_y_ = clamped_zoom(old_y * factor_y);
    update_interpolation();

    // The anchor's image position. The rectangle is shifted to put it at the origin, scaled and
    // shifted back. With a view of 0 to 400 in a 400 pixel widget, anchor 100 and factor 2, the
    // edges become -100 and 300, then -50 and 150, then 50 and 250: point 100 still lies a quarter
    // of the way in.
    const double ax = anchor.x() / double(std::max(width(), 1)) * view_rect_.width() + view_rect_.left();
    const double ay = anchor.y() / double(std::max(height(), 1)) * view_rect_.height() + view_rect_.top();
    QRectF r = view_rect_.translated(-ax, -ay);
    // The ratio really reached, which differs from the requested factor when clamped_zoom limits
    // or snaps the scale.
    const double rx = scale_x_ / old_x;
    const double ry = scale_y_ / old_y;
    r.setLeft(r.left() / rx);
    r.setRight(r.right() / rx);
    r.setTop(r.top() / ry);
    r.setBottom(r.bottom() / ry);
    view_rect_ = r.translated(ax, ay);

    // At 100% the view starts on a whole pixel, so pixels map one to one.
    if (scale_x_ == 1 && has_data()) {
        view_rect_.moveLeft(double(static_cast<long long>(view_rect_.left() + 0.5)));
        view_rect_.setWidth(width());
    }
    if (scale_y_ == 1 && has_data()) {
        view_rect_.moveTop(double(static_cast<long long>(view_rect_.top() + 0.5)));
        view_rect_.setHeight(height());
    }
    confine_view();
    signalize_virtual_view();
    redraw();
    if (notify) emit scale_changed(scale_x_, scale_y_);
}

void LazyImagePainter::confine_view() {
    if (!has_data()) return;
    const double w = view_.xsize();
    const double h = view_.ysize();
    // An axis that fits completely is centred, which makes its start negative or 0; otherwise the
    // view stops at the image edges. The move calls keep the size, so the scale still matches.
    if (view_rect_.width() >= w) {
        view_rect_.moveLeft((w - view_rect_.width()) / 2);
    } else {
        if (view_rect_.left() < 0) view_rect_.moveLeft(0);
        if (view_rect_.right() > w) view_rect_.moveRight(w);
    }
    if (view_rect_.height() >= h) {
        view_rect_.moveTop((h - view_rect_.height()) / 2);
    } else {
        if (view_rect_.top() < 0) view_rect_.moveTop(0);
        if (view_rect_.bottom() > h) view_rect_.moveBottom(h);
    }
}

void LazyImagePainter::signalize_virtual_view() {
    if (!has_data()) return;
    // Reported in screen pixels, as the scroll bars need them. An axis smaller than the widget is
    // reported as exactly filling it from 0, which hides its bar and keeps the negative start of a
    // centred view out of the report.
    int virtual_w = round_to_int(view_.xsize() * scale_x_);
    int virtual_h = round_to_int(view_.ysize() * scale_y_);
    int visible_x, visible_y, visible_w, visible_h;
    if (virtual_w < width()) {
        virtual_w = visible_w = width();
        visible_x = 0;
    } else {
        visible_x = round_to_int(view_rect_.left() * scale_x_);
        visible_w = round_to_int(view_rect_.width() * scale_x_);
    }
    if (virtual_h < height()) {
        virtual_h = visible_h = height();
        visible_y = 0;
    } else {
        visible_y = round_to_int(view_rect_.top() * scale_y_);
        visible_h = round_to_int(view_rect_.height() * scale_y_);
    }
    emit virtual_size_changed(QSize(virtual_w, virtual_h), QRect(visible_x, visible_y, visible_w, visible_h));
}

void LazyImagePainter::move_image_to(int x, int y) {
    // Takes positions in the units signalize_virtual_view reports: at scale 2, position 300 is
    // image column 150. Nothing is reported back, because the bars that sent the position already
    // stand there.
    view_rect_ = QRectF(x / scale_x_, y / scale_y_, width() / scale_x_, height() / scale_y_);
    redraw();
}

void LazyImagePainter::redraw() {
    if (back_buffer_.isNull() || back_buffer_.size() != size()) {
        back_buffer_ = QImage(size(), QImage::Format_RGB32);
    }
    // A new QImage has undefined pixels, and the margin around a centred image needs the
    // background.
    back_buffer_.fill(palette().color(QPalette::Window));
    if (has_data()) {
        if (auto_contrast_) {
            const double maximum = stats_.maximum();
            grey_.lo = 0;
            // An all-zero image would otherwise give the empty range 0 to 0.
            grey_.hi = maximum >= 1 ? maximum : 1;
        }
        render_view(back_buffer_, view_, view_rect_, grey_, binned_cache_);
    }
    // Only schedules a paint, so several redraws in a row can end in one paint event.
    update();
}

void LazyImagePainter::slot_redraw_timer_() { redraw(); }

void LazyImagePainter::apply_greylevel_min(double value) {
    // From 1 upwards a minimum ends auto contrast and lifts the maximum to at least one above it.
    // A smaller one leaves the mode alone, and while auto contrast is on, the next redraw sets lo
    // back to 0.
    if (value >= 1) {
        auto_contrast_ = false;
        if (grey_.hi < value + 1) grey_.hi = value + 1;
    }
    grey_.lo = value;
}

void LazyImagePainter::apply_greylevel_max(double value) {
    // 0 stands for auto contrast; redraw() then fills in both limits.
    if (value == 0) {
        auto_contrast_ = true;
        return;
    }
    auto_contrast_ = false;
    value = std::max(value, 1.0);
    // Keeps the range from being empty: with lo at 50, a maximum of 30 lowers it to 29.
    if (grey_.lo >= value) grey_.lo = value - 1 > 0 ? value - 1 : 0;
    grey_.hi = value;
}

void LazyImagePainter::set_greylevel_min(qulonglong value) { set_greylevel_min(double(value)); }

void LazyImagePainter::set_greylevel_min(double value) {
    apply_greylevel_min(value);
    redraw();
}

void LazyImagePainter::set_greylevel_max(qulonglong value) { set_greylevel_max(double(value)); }

void LazyImagePainter::set_greylevel_max(double value) {
    apply_greylevel_max(value);
    redraw();
}

void LazyImagePainter::set_greylevel_range(double minimum, double maximum) {
    // The maximum goes last and wins: 10 and 0 end in auto contrast although the minimum switched
    // it off, and 50 and 30 give 29 to 30.
    apply_greylevel_min(minimum);
    apply_greylevel_max(maximum);
    redraw();
}

void LazyImagePainter::set_interp_enabled(bool on) {
    interp_enabled_ = on ? 1 : 0;
    grey_.interpolate = (scale_x_ == 1 && scale_y_ == 1) ? 0 : interp_enabled_;
    redraw();
}

void LazyImagePainter::show_context_menu(QPoint position) {
    // No parent: the painter may go away while the menu runs.
    QMenu menu(tr("Context menu"));
    connect(menu.addAction("Zoom level 100%"), &QAction::triggered, this, &LazyImagePainter::set_zoom_level_100);
    connect(menu.addAction("Zoom to fit"), &QAction::triggered, this, &LazyImagePainter::autozoom);
    QAction* bilinear = menu.addAction("Bilinear interpolation");
    bilinear->setCheckable(true);
    // Set before toggled is connected, so that opening the menu does not trigger
    // set_interp_enabled.
    bilinear->setChecked(interp_enabled_ == 1);
    connect(bilinear, &QAction::toggled, this, &LazyImagePainter::set_interp_enabled);
    menu.exec(mapToGlobal(position));
}

void LazyImagePainter::slot_mouse_pointer(QPoint position) {
    if (!has_data()) return;
    const int w = view_.xsize();
    const int h = view_.ysize();
    // The same mapping as the anchor in zoom_at, from widget to image position.
    const double x = view_rect_.left() + view_rect_.width() * position.x() / std::max(width(), 1);
    const double y = view_rect_.top() + view_rect_.height() * position.y() / std::max(height(), 1);
    // Truncation toward zero: points less than a pixel left of or above the
    // image read as column or row 0.
    if (!(x > -1.0 && x < w && y > -1.0 && y < h)) return;
    const int px = static_cast<int>(x);
    const int py = static_cast<int>(y);
    emit pointer_coord_changed(QPoint(px, py), pixel_value_at(view_, uint16_t(w), uint32_t(px), uint32_t(py)));
}

void LazyImagePainter::mousePressEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) press_pos_ = event->pos();
}

void LazyImagePainter::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        slot_mouse_pointer(event->pos());
        return;
    }
    const QPoint d = event->pos() - press_pos_;
    // Dragging right moves the view left over the image. press_pos_ advances with each event, so d
    // is one step, and a drag beyond the edge leaves nothing to undo when it turns back.
    view_rect_.translate(-d.x() / scale_x_, -d.y() / scale_y_);
    confine_view();
    signalize_virtual_view();
    redraw();
    press_pos_ = event->pos();
    emit user_scrolled();
}

void LazyImagePainter::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    // Horizontal movement counts only when there is no vertical one. The size of the delta has no
    // effect on the zoom step.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const double f = delta > 0 ? wheel_step : 1 / wheel_step;
    const QPoint at = event->position().toPoint();
    if (event->modifiers() & Qt::ShiftModifier)
        zoom_at(at, 1, f, true);
    else
        zoom_at(at, f, f, true);
    event->accept();
}

void LazyImagePainter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (has_data() && !back_buffer_.isNull())
        painter.drawImage(0, 0, back_buffer_);
    else
        painter.fillRect(rect(), palette().window());
}

void LazyImagePainter::resizeEvent(QResizeEvent* event) {
    const double w = width() / scale_x_;
    const double h = height() / scale_y_;
    // Keeps the scale and the centre: at scale 1, a view 400 wide from 100 that grows to 500
    // starts at 50, so its centre stays at 300. confine_view may then shift it.
    view_rect_ = QRectF(view_rect_.left() - (w - view_rect_.width()) / 2,
                        view_rect_.top() - (h - view_rect_.height()) / 2, w, h);
    confine_view();
    redraw();
    // The scroll bars follow once the layout has settled; the timer goes with
    // the painter, so a painter deleted meanwhile is not called.
    QTimer::singleShot(1, this, &LazyImagePainter::signalize_virtual_view);
    event->accept();
}
