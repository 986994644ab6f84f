#pragma once
// Paints the visible part of an image, zoomed and scrolled, from a back
// buffer that is redrawn only when something changed. Never builds a
// full-size picture, so images may be far larger than the screen.

#include "image/DataMetaTypes.h"
#include "image/ImageRendering.h"

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <cstdint>

// Maximum and sum of one image, computed once when first asked for.
class LazyDataStats {
public:
    void set_source(const DataView& source);
    double maximum();
    double sum();

private:
    void update();

    DataView source_;
    bool dirty_ = false;
    double maximum_ = 0;
    double sum_ = 0;
};

class LazyImagePainter : public QWidget {
    Q_OBJECT
public:
    explicit LazyImagePainter(QWidget* parent = nullptr);

    // An empty image or a view without data is ignored.
    void set_image(pData image);
    void set_view(const DataView& view);
    // Shows no image (the background) until the next one; zoom and view
    // rectangle stay for it.
    void clear_view();
    // Clamped to 0.1 .. 20 and snapped to 1 near 1, around the centre.
    void set_zoom(double zoom_x, double zoom_y, bool notify);
    // Keeps the image point under the anchor in place.
    void zoom_at(QPoint anchor, double factor_x, double factor_y, bool notify);
    void confine_view();
    void redraw();

    const DataView& view() const { return view_; }
    bool has_data() const { return view_.data() != nullptr; }
    const QRectF& view_rect() const { return view_rect_; }
    double scale_x() const { return scale_x_; }
    double scale_y() const { return scale_y_; }
    const GreyMapping& grey() const { return grey_; }
    bool auto_contrast() const { return auto_contrast_; }
    int interp_enabled() const { return interp_enabled_; }
    const QImage& back_buffer() const { return back_buffer_; }
    const BinnedCopyCache& binned_cache() const { return binned_cache_; }

signals:
    void pointer_coord_changed(QPoint position, double value);
    void maximum_changed(qulonglong maximum);
    void sum_value_changed(qulonglong sum);
    void scale_changed(double scale_x, double scale_y);
    void user_scrolled();
    void virtual_size_changed(QSize size, QRect visible);

public slots:
    void autozoom();
    void set_greylevel_min(qulonglong value);
    void set_greylevel_min(double value);
    void set_greylevel_max(qulonglong value);
    void set_greylevel_max(double value);
    void set_greylevel_range(double minimum, double maximum);
    void move_image_to(int x, int y);

private slots:
    void slot_redraw_timer_();
    void slot_mouse_pointer(QPoint position);
    void signalize_virtual_view();
    void show_context_menu(QPoint position);
    void set_zoom_level_100();
    void set_interp_enabled(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_greylevel_min(double value);
    void apply_greylevel_max(double value);
    void update_interpolation();

    QRectF view_rect_;
    DataView view_;
    double scale_x_ = 1;
    double scale_y_ = 1;
    QPoint press_pos_;
    bool auto_contrast_ = true;
    bool keep_aspect_ = true;
    GreyMapping grey_{1, 1};
    int interp_enabled_ = 1;
    LazyDataStats stats_;
    BinnedCopyCache binned_cache_;
    // Only the first image zooms to fit, also when a cleared view lies
    // between it and the next.
    bool zoomed_to_fit_ = false;
    QImage back_buffer_;
};
