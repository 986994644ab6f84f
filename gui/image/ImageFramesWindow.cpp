/*
 * Shows one frame at a time from a frame source, with a scroll bar to choose it and read-outs in
 * the status bar. The scroll bar's value is the one record of the selected index: keys and mouse
 * change it, its signal asks the source for the frame, and the source answers through dataChanged,
 * which fills or clears the image area. The window owns its source and replaces it in set_frames.
 */
#include "image/ImageFramesWindow.h"

#include "image/AbstractImageFrames.h"
#include "image/ImageStatusLabels.h"
#include "image/ImageToolbars.h"
#include "image/ImageWindowSizing.h"
#include "image/LazyImageArea.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

ImageFramesWindow::ImageFramesWindow(const QSize& frame_size, QWidget* parent)
    : QMainWindow(parent), area_(new LazyImageArea(this)), frame_bar_(new QScrollBar(Qt::Horizontal, this)) {
    register_data_view_meta_type();

    auto* central = new QWidget(this);
    central->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    area_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(area_);
    column->addWidget(frame_bar_);
    setCentralWidget(central);

    frame_label_ = new StatusBarFrameSelect(this);
    auto* sum = new ImageWindowStatusBarSumValue(this);
    auto* maximum = new ImageWindowStatusBarMaximum(this);
    auto* coord = new ImageWindowStatusBarCoord(this);
    auto* scale = new ImageWindowStatusBarScale(this);
    frame_status_ = new QLabel(this);
    frame_status_->setObjectName(QStringLiteral("frame_status"));
    // The stretch of 1 gives this message the spare width, so the read-outs sit at the right end.
    statusBar()->addWidget(frame_status_, 1);
    statusBar()->addWidget(frame_label_);
    statusBar()->addWidget(sum);
    statusBar()->addWidget(maximum);
    statusBar()->addWidget(coord);
    statusBar()->addWidget(scale);
    connect(area_, &LazyImageArea::pointer_coord_changed, coord, &ImageWindowStatusBarCoord::show_coord);
    connect(area_, &LazyImageArea::maximum_changed, maximum, &ImageWindowStatusBarMaximum::show_maximum);
    connect(area_, &LazyImageArea::sum_value_changed, sum, &ImageWindowStatusBarSumValue::show_sum_value);
    connect(frame_bar_, &QScrollBar::valueChanged, frame_label_, &StatusBarFrameSelect::setSelectedFrame);
    connect(frame_bar_, &QScrollBar::rangeChanged, this, &ImageFramesWindow::slot_scrollbar_range_changed);
    connect(area_, &LazyImageArea::scale_changed, scale, &ImageWindowStatusBarScale::show_scale);

    toolbar_ = new ImageFramesToolbar("Image Frames Toolbar", this);
    connect(toolbar_, &ImageFramesToolbar::intens_range_changed, area_, &LazyImageArea::set_greylevel_range);
    // The signal tells only of later changes, so the toolbar's starting range is handed over here.
    area_->set_greylevel_range(toolbar_->intens_min(), toolbar_->intens_max());
    addToolBar(toolbar_);

    const QSize frame(quint16(frame_size.width()), quint16(frame_size.height()));
    const QSize screen = primary_screen_size();
    const double zoom = initial_image_zoom(frame, screen, frames_window_margins);
    if (zoom != 1) area_->set_zoom(zoom, true);
    const QRect placed = initial_window_rect(frame, screen, frames_window_margins, zoom);
    resize(placed.size());
    move(placed.topLeft());
}

ImageFramesWindow::~ImageFramesWindow() = default;

// Takes ownership of the source. Passing the current source again re-reads its frame count and
// asks for the selected frame anew; null leaves an empty range and a hidden bar.
void ImageFramesWindow::set_frames(AbstractImageFrames* source) {
    if (source != frames_) {
        release_frames();
        frames_ = source;
    }
    if (frames_) {
        frames_->setParent(this);
        // Unique, because a repeated call with the same source would otherwise deliver each frame
        // twice.
        connect(frames_, &AbstractImageFrames::dataChanged, this, &ImageFramesWindow::slot_data_changed,
                Qt::UniqueConnection);
    }

    const int count = frames_ ? frames_->nrFrames() : 0;
    // Indexes start at 0: 5 frames give 0 .. 4, and the label shows 5. No frames give 0 .. 0, the
    // same as a single frame. A selected value beyond the new end is pulled back by the bar.
    frame_bar_->setRange(0, count > 0 ? count - 1 : 0);
    frame_bar_->setPageStep(1);
    // The bar does not report a range it already had (a new bar runs 0 .. 99).
    frame_label_->setTotalFrames(frame_bar_->maximum() + 1);

    if (frames_) {
        // Connected after the range is set, so that a new source is not asked for a frame while
        // the bar still adjusts its value.
        connect(frame_bar_, &QScrollBar::valueChanged, frames_, &AbstractImageFrames::setSelectedFrame,
                Qt::UniqueConnection);
        // Asked for directly, since the bar emits nothing when its value stays the same.
        frames_->setSelectedFrame(frame_bar_->value());
    }
    frame_bar_->setHidden(frame_bar_->maximum() == 0);
}

void ImageFramesWindow::release_frames() {
    if (!frames_) return;
    // It lives until the event loop deletes it: keep it from reading frames
    // for the new range or drawing into the window meanwhile.
    disconnect(frame_bar_, nullptr, frames_.data(), nullptr);
    disconnect(frames_.data(), nullptr, this, nullptr);
    // Deleted later rather than here, so that a call still running inside the source can return
    // first.
    frames_->deleteLater();
    frames_ = nullptr;
}

// A view without pixels is the source's way to say that the selected frame could not be had.
void ImageFramesWindow::slot_data_changed(DataView view) {
    if (view.data()) {
        area_->set_view(view);
        frame_status_->clear();
        return;
    }
    // Keeping the previous frame on display would show it under this
    // frame's number.
    area_->clear_view();
    frame_status_->setText(QStringLiteral("frame %1 has no image").arg(frame_bar_->value() + 1));
}

void ImageFramesWindow::setVisible(bool visible) {
    // Fitted before showing, so that the window first appears at its final size.
    if (visible) fit_window_to_parts(*this);
    QMainWindow::setVisible(visible);
}

bool ImageFramesWindow::event(QEvent* event) {
    // The base class handles the event first; the fit then works on the parts as they are after
    // it.
    const bool handled = QMainWindow::event(event);
    // A read-out that got wider (the values arrive after the window is
    // shown) asks for a new layout.
    if (event->type() == QEvent::LayoutRequest) fit_window_to_parts(*this);
    return handled;
}

void ImageFramesWindow::slot_scrollbar_range_changed(int, int maximum) { frame_label_->setTotalFrames(maximum + 1); }

// The arrow keys only move the bar; its valueChanged updates the label and asks the source for the
// frame. At either end they do nothing.
void ImageFramesWindow::keyPressEvent(QKeyEvent* event) {
    const int value = frame_bar_->value();
    switch (event->key()) {
    case Qt::Key_Right:
        if (value < frame_bar_->maximum()) frame_bar_->setValue(value + 1);
        break;
    case Qt::Key_Left:
        if (value > 0) frame_bar_->setValue(value - 1);
        break;
    default: break;
    }
    // Every key ends here, also those the window does not use.
    event->accept();
}
