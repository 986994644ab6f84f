/*
 * Ties one image pipe to a display, a toolbar and a row of read-outs. Images go from the pipe to
 * the accumulator and then through so_new_image to the area, whose painter sends scale, maximum,
 * sum and pointer values back out to the status bar. The toolbar steers the accumulator and the
 * grey range, and starts saving. The constructor connects the read-outs before it sets the zoom,
 * so the first scale change reaches its label. Saving uses the view the painter holds at that
 * moment, not the pipe.
 */
#include "image/ImageWindow.h"

#include "image/DataOperations.h"
#include "image/ImageAccumulator.h"
#include "image/ImageStatusLabels.h"
#include "image/ImageToolbars.h"
#include "image/ImageWindowSizing.h"
#include "image/LazyImageArea.h"
#include "image/LazyImagePainter.h"
#include "image/PipeImage2d.h"
#include "shell/FileDlgHelper.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>

namespace {

constexpr int tiff_code_from_image = 4;

// The TIFF sample type that keeps the image's own pixel type.
int tiff_code_for_pixel_format(int pixel_format) {
    // Formats 4 and 5 share code 3. For an unlisted format the result is 4 again, so so_save then
    // passes 4 on to save_data_as_tiff.
    switch (pixel_format) {
    case 0: return 6;
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    case 4:
    case 5: return 3;
    default: return tiff_code_from_image;
    }
}

// A modal box that survives its parent going away while it runs (the window
// closes itself when its pipe ends).
void show_critical(QWidget* parent, const QString& title, const QString& text) {
    // exec() runs a nested event loop in which the parent may be destroyed and take the box with
    // it. The QPointer then becomes null and deleteLater is skipped; a box on the stack would be
    // destroyed twice.
    QPointer<QMessageBox> box(new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent));
    box->exec();
    if (box) box->deleteLater();
}

} // namespace

ImageWindow::ImageWindow(const QString& caption, QObject* image_pipe_thread, ushort xsize, ushort ysize,
                         uint colorspace, FileDlgHelper* file_dialogs, QWidget* parent)
    : QMainWindow(parent),
      pipe_thread_(image_pipe_thread),
      area_(new LazyImageArea(xsize, ysize, colorspace, this)),
      accumulator_(new ImageAccumulator(this)),
      file_dialogs_(file_dialogs) {
    // Queued delivery copies the argument through its registered type, so pData must be known
    // before the pipe emits.
    qRegisterMetaType<pData>("pData");
    // An accepted close deletes the window and its children, the pipe object among them, so code
    // that runs a nested event loop must check that the window still exists.
    setAttribute(Qt::WA_DeleteOnClose);

    // Stays -1, and shows as such in the title, when there is no pipe or it is not a PipeImage2d.
    int pipe_id = -1;
    if (auto* pipe = qobject_cast<PipeImage2d*>(pipe_thread_)) pipe_id = pipe->pipe_id();
    setWindowTitle(caption + " " + QString::number(pipe_id));

    area_->setContentsMargins(0, 0, 0, 0);
    if (pipe_thread_) {
        // Qt accepts a parent only from the same thread, so the pipe object itself must live in
        // the GUI thread.
        pipe_thread_->setParent(this);
        // The pipe emits on its own thread: both calls are queued.
        connect(pipe_thread_, SIGNAL(new_image(pData)), accumulator_, SLOT(set_image_data(pData)));
        connect(pipe_thread_, SIGNAL(closed()), this, SLOT(close()));
    }
    connect(accumulator_, &ImageAccumulator::new_image, this, &ImageWindow::so_new_image);

    auto* coord = new ImageWindowStatusBarCoord(this);
    auto* maximum = new ImageWindowStatusBarMaximum(this);
    auto* sum = new ImageWindowStatusBarSumValue(this);
    auto* accu = new ImageWindowStatusBarAccu(this);
    auto* scale = new ImageWindowStatusBarScale(this);
    // The empty label has the only stretch factor, so it takes the spare width and pushes the
    // read-outs to the right.
    statusBar()->addWidget(new QLabel(this), 1);
    statusBar()->addWidget(sum);
    statusBar()->addWidget(maximum);
    statusBar()->addWidget(accu);
    statusBar()->addWidget(coord);
    statusBar()->addWidget(scale);
    connect(area_, &LazyImageArea::pointer_coord_changed, coord, &ImageWindowStatusBarCoord::show_coord);
    connect(area_, &LazyImageArea::maximum_changed, maximum, &ImageWindowStatusBarMaximum::show_maximum);
    connect(area_, &LazyImageArea::sum_value_changed, sum, &ImageWindowStatusBarSumValue::show_sum_value);
    connect(accumulator_, &ImageAccumulator::accu_status_changed, accu,
            &ImageWindowStatusBarAccu::show_current_accu_status);
    connect(area_, &LazyImageArea::scale_changed, scale, &ImageWindowStatusBarScale::show_scale);

    toolbar_ = new ImageToolbar("Image Controls", this);
    connect(toolbar_, &ImageToolbar::save_triggered, this, &ImageWindow::so_save);
    connect(toolbar_, &ImageToolbar::reset_accu_triggered, accumulator_, &ImageAccumulator::so_accu_reset);
    connect(toolbar_, &ImageToolbar::accu_nr_imgs_changed, accumulator_, &ImageAccumulator::so_set_accu_number);
    connect(toolbar_, &ImageToolbar::intens_range_changed, area_, &LazyImageArea::set_greylevel_range);
    // The connection above carries later changes only, so the starting range is handed over here.
    // A maximum of 0 leaves the painter in auto contrast.
    area_->set_greylevel_range(toolbar_->intens_min(), toolbar_->intens_max());
    addToolBar(toolbar_);

    const QSize screen = primary_screen_size();
    const QSize image(xsize, ysize);
    const double zoom = initial_image_zoom(image, screen, image_window_margins);
    // The painter starts at scale 1, so a zoom of 1 needs no call. The first image with data
    // replaces this zoom, because the painter then fits the image to its own size.
    if (zoom != 1) area_->set_zoom(zoom, true);
    const QRect placed = initial_window_rect(image, screen, image_window_margins, zoom);
    resize(placed.size());
    move(placed.topLeft());

    setCentralWidget(area_);
}

ImageWindow::~ImageWindow() = default;

void ImageWindow::setVisible(bool visible) {
    if (visible) fit_window_to_parts(*this);
    QMainWindow::setVisible(visible);
}

bool ImageWindow::event(QEvent* event) {
    // A deferred delete destroys the window inside this call, so members may be touched afterwards
    // only for event types that rule this out. The refit settles by itself: fit_window_to_parts
    // changes nothing once size and minimum match.
    const bool handled = QMainWindow::event(event);
    // A read-out that got wider (the values arrive after the window is
    // shown) asks for a new layout.
    if (event->type() == QEvent::LayoutRequest) fit_window_to_parts(*this);
    return handled;
}

void ImageWindow::set_tiff_pixelformat(int code) { tiff_pixelformat_ = code; }

void ImageWindow::so_new_image(pData image) {
    // The painter has redrawn its back buffer when this returns; the screen follows later, through
    // its paint event.
    area_->set_image(std::move(image));
    emit after_draw_ready();
}

void ImageWindow::so_save() {
    // A copy keeps the image alive while the dialogs run.
    const DataView view = area_->painter()->view();
    if (!view.data()) {
        show_critical(this, "Could not save", "Nothing to save. No Data");
        return;
    }
    if (!file_dialogs_) return;
    // The window may be deleted while the dialog is open, so this pointer is tested before a
    // member is used again. An empty path ends the save without a message.
    QPointer<ImageWindow> alive(this);
    const QString path = file_dialogs_->getSaveImageFileName(this, "Save Image", true);
    if (!alive || path.isEmpty()) return;

    // Only the part after the last dot counts, in any case: "scan.1.TIF" is saved as TIFF, while a
    // name without a suffix reaches the error branch.
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString error;
    if (suffix == "txt") {
        if (!save_data_as_text(view, path, error)) show_critical(this, "Could not save image", error);
    } else if (suffix == "tiff" || suffix == "tif") {
        // Resolved in a local copy, so a setting of 4 keeps following the format of later images.
        int code = tiff_pixelformat_;
        if (code == tiff_code_from_image) code = tiff_code_for_pixel_format(view.pixel_format());
        if (!save_data_as_tiff(view, path, code, error)) show_critical(this, "Could not save TIFF", error);
    } else {
        show_critical(this, "Could not save",
                      "Only txt and tiff format are supported\n" + QDir::toNativeSeparators(path));
    }
}

void ImageWindow::closeEvent(QCloseEvent* event) {
    // Sent before the base class handles the close, while the window still has its shown geometry.
    // The 0 is the version that restoreState must be given to accept this state.
    emit frame_geometry_when_closing(saveGeometry(), saveState(0));
    QMainWindow::closeEvent(event);
}
