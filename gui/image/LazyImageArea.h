#pragma once
// A zoomable, scrollable image display: the painter and two scroll bars that
// follow its view.

#include "image/DataMetaTypes.h"

#include <QRect>
#include <QSize>
#include <QWidget>

class LazyImagePainter;
class QScrollBar;

class LazyImageArea : public QWidget {
    Q_OBJECT
public:
    // The sizes and the colour space are not used.
    LazyImageArea(ushort xsize, ushort ysize, uint colorspace, QWidget* parent = nullptr);
    explicit LazyImageArea(QWidget* parent = nullptr);

    void set_image(pData image);
    void set_view(const DataView& view);
    // Shows no image until the next one.
    void clear_view();
    void set_zoom(double zoom, bool notify);
    // The shown view; without an image it holds no data.
    const AbstractData& current_data() const;

    LazyImagePainter* painter() const { return painter_; }
    QScrollBar* horizontal_bar() const { return scroll_h_; }
    QScrollBar* vertical_bar() const { return scroll_v_; }

signals:
    void pointer_coord_changed(QPoint position, double value);
    void maximum_changed(qulonglong maximum);
    void sum_value_changed(qulonglong sum);
    void scale_changed(double scale);
    void scroll_moved(int x, int y);

public slots:
    void set_greylevel_min(qulonglong value);
    void set_greylevel_min(double value);
    void set_greylevel_max(qulonglong value);
    void set_greylevel_max(double value);
    void set_greylevel_range(double minimum, double maximum);

private slots:
    void slot_virtual_size_changed(QSize size, QRect visible);
    void slot_scrollh_moved(int position);
    void slot_scrollv_moved(int position);

private:
    QScrollBar* scroll_h_;
    QScrollBar* scroll_v_;
    LazyImagePainter* painter_;
};
