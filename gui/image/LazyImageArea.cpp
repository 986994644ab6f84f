/*
 * Lays out a painter with two scroll bars and keeps the three in step. Images, zoom and grey
 * levels go straight to the painter, and its read-out signals are emitted again, so users connect
 * to the area alone. The painter reports its virtual size and visible part, which set the bars; a
 * dragged bar goes back through scroll_moved to move_image_to.
 */
#include "image/LazyImageArea.h"

#include "image/LazyImagePainter.h"

#include <QGridLayout>
#include <QScrollBar>

#include <algorithm>

LazyImageArea::LazyImageArea(ushort, ushort, uint, QWidget* parent) : LazyImageArea(parent) {}

LazyImageArea::LazyImageArea(QWidget* parent)
    : QWidget(parent),
      scroll_h_(new QScrollBar(Qt::Horizontal, this)),
      scroll_v_(new QScrollBar(Qt::Vertical, this)),
      painter_(new LazyImagePainter(this)) {
    setMinimumSize(300, 300);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    grid->addWidget(painter_, 0, 0);
    grid->addWidget(scroll_h_, 1, 0);
    grid->addWidget(scroll_v_, 0, 1);
    painter_->setContentsMargins(2, 2, 2, 2);

    connect(painter_, &LazyImagePainter::virtual_size_changed, this, &LazyImageArea::slot_virtual_size_changed);
    connect(scroll_h_, &QScrollBar::sliderMoved, this, &LazyImageArea::slot_scrollh_moved);
    connect(scroll_v_, &QScrollBar::sliderMoved, this, &LazyImageArea::slot_scrollv_moved);
    connect(this, &LazyImageArea::scroll_moved, painter_, &LazyImagePainter::move_image_to);
    connect(painter_, &LazyImagePainter::pointer_coord_changed, this, &LazyImageArea::pointer_coord_changed);
    connect(painter_, &LazyImagePainter::maximum_changed, this, &LazyImageArea::maximum_changed);
    connect(painter_, &LazyImagePainter::sum_value_changed, this, &LazyImageArea::sum_value_changed);
    // Only the horizontal scale is passed on, so zooming the vertical axis alone repeats the old
    // value.
    connect(painter_, &LazyImagePainter::scale_changed, this, [this](double x, double) { emit scale_changed(x); });
}

void LazyImageArea::set_image(pData image) { painter_->set_image(std::move(image)); }

void LazyImageArea::set_view(const DataView& view) { painter_->set_view(view); }

void LazyImageArea::clear_view() { painter_->clear_view(); }

void LazyImageArea::set_zoom(double zoom, bool notify) { painter_->set_zoom(zoom, zoom, notify); }

// Refers to the painter's own view, which the next image replaces; copy it to keep the data.
const AbstractData& LazyImageArea::current_data() const { return painter_->view(); }

void LazyImageArea::set_greylevel_min(qulonglong value) { painter_->set_greylevel_min(value); }
void LazyImageArea::set_greylevel_min(double value) { painter_->set_greylevel_min(value); }
void LazyImageArea::set_greylevel_max(qulonglong value) { painter_->set_greylevel_max(value); }
void LazyImageArea::set_greylevel_max(double value) { painter_->set_greylevel_max(value); }
void LazyImageArea::set_greylevel_range(double minimum, double maximum) {
    painter_->set_greylevel_range(minimum, maximum);
}

void LazyImageArea::slot_virtual_size_changed(QSize size, QRect visible) {
    // setValue on a bar being dragged can emit sliderMoved, which would send the painter a
    // half-updated position. The former states are restored below, so a block set by a caller
    // stays in force.
    const bool h_blocked = scroll_h_->blockSignals(true);
    const bool v_blocked = scroll_v_->blockSignals(true);
    // The range comes before the value, which Qt clamps to it. A virtual width of 2000 with 600
    // visible gives 0 to 1400 and a page of 600.
    scroll_h_->setRange(0, std::max(0, size.width() - visible.width()));
    scroll_h_->setValue(visible.left());
    scroll_h_->setPageStep(visible.width());
    scroll_h_->setHidden(visible.width() >= size.width());
    scroll_v_->setRange(0, std::max(0, size.height() - visible.height()));
    scroll_v_->setValue(visible.top());
    scroll_v_->setPageStep(visible.height());
    scroll_v_->setHidden(visible.height() >= size.height());
    scroll_h_->blockSignals(h_blocked);
    scroll_v_->blockSignals(v_blocked);
}

// The painter needs both coordinates at once, so the other bar's current position is added.
void LazyImageArea::slot_scrollh_moved(int position) { emit scroll_moved(position, scroll_v_->sliderPosition()); }

void LazyImageArea::slot_scrollv_moved(int position) { emit scroll_moved(scroll_h_->sliderPosition(), position); }
