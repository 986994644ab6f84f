/*
 * Opens a recording in two stages and shows it in a window of its own. open_recording_viewer() has
 * the file checked and, only on a pass, opened; both stages report to one progress dialog, and the
 * opened file is handed to a new PanelHDF5Input. That window gives the file to its overview, TIFF
 * export and histogram parts, whose requests come back as signals. Its slots answer them by
 * opening independent frame windows or by asking for a file name and starting an export.
 */
#include "hdf5/PanelHDF5Input.h"

#include "hdf5/HDF5EventFrames.h"
#include "hdf5/HDF5EventHisto.h"
#include "hdf5/HDF5ImageFrames.h"
#include "hdf5/PanelHDF5InputEventHisto.h"
#include "hdf5/PanelHDF5InputOverview.h"
#include "hdf5/PanelHDF5InputTiffExport.h"
#include "hdf5/RecordingCheck.h"
#include "hdf5/RecordingOpen.h"
#include "hdf5/SizeArithmetic.h"
#include "image/ImageFramesWindow.h"
#include "shell/AppMediator.h"
#include "shell/FileDlgHelper.h"
#include "utilities/FoldableArea.h"
#include "utilities/ScreenFittingLabel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace {

// Read once when a reader window is built and written at each toggle, so windows already open do
// not follow a change made in another.
const QString key_open_all = QStringLiteral("hdf5reader/open_all_image_frames");

QFont path_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF() is -1 for a font sized in pixels, and the test leaves such a font alone: 9
    // points become 8, -1 stays.
    if (font.pointSizeF() > 1.0) font.setPointSizeF(font.pointSizeF() - 1.0);
    return font;
}

// A frame window of its own: it outlives the reader window and does not keep
// the program running.
ImageFramesWindow* open_frames_window(const QSize& size, const QString& title) {
    // Without a parent the window frees itself on closing, so the returned pointer is good only
    // until the user closes it.
    auto* window = new ImageFramesWindow(size, nullptr);
    window->show();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setWindowTitle(title);
    return window;
}

// Not modal: the program, a running recording among it, stays in the
// user's hands while a large file is checked. It shows itself only for a
// check that lasts.
QProgressDialog* open_progress_dialog(QWidget* parent, const QString& path) {
    // A parent that is destroyed takes the dialog with it, so whoever keeps the pointer must
    // expect it to vanish.
    auto* dialog = new QProgressDialog(parent);
    dialog->setObjectName(QStringLiteral("recording_open_progress"));
    dialog->setWindowTitle(QStringLiteral("Open HDF5 file"));
    set_screen_fitting_label(*dialog, QStringLiteral("Checking \"%1\"").arg(QDir::toNativeSeparators(path)),
                             QDir::toNativeSeparators(path));
    dialog->setCancelButtonText(QStringLiteral("Stop the check"));
    // One dialog serves several stages; by default it would reset and hide when the first of them
    // reached its maximum.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // An empty range shows a busy bar until the first report brings real numbers.
    dialog->setRange(0, 0);
    dialog->setMinimumDuration(1000);
    return dialog;
}

// Bars of a thousand steps, whatever the count.
void show_progress(QProgressDialog& dialog, const QString& path, RecordingOpenStage stage, quint64 done,
                   quint64 total) {
    set_screen_fitting_label(dialog, recording_open_progress_text(path, stage, done, total),
                             QDir::toNativeSeparators(path));
    dialog.setRange(0, 1000);
    // 250 of 2000 gives 125. An unknown total of 0 shows 0 instead of dividing by it, and a count
    // beyond the total stops at 1000.
    dialog.setValue(total == 0 ? 0 : int(std::min<quint64>(done * 1000 / total, 1000)));
}

} // namespace

// Checking and opening each number their own two stages, so a full run shows "1 of 2" and "2 of 2"
// twice. Both values go into a single arg() call: it replaces the markers in one pass, so a path
// that itself contains "%2" stays as it is.
QString recording_open_progress_text(const QString& path, RecordingOpenStage stage, quint64 done, quint64 total) {
    const QString file = QDir::toNativeSeparators(path);
    const QLocale locale;
    const QString counts = QStringLiteral("%1 of %2").arg(locale.toString(done), locale.toString(total));
    switch (stage) {
    case RecordingOpenStage::describing:
        return QStringLiteral("Checking \"%1\" (1 of 2): %2 members described").arg(file, counts);
    case RecordingOpenStage::reading:
        return QStringLiteral("Checking \"%1\" (2 of 2): %2 images read").arg(file, counts);
    case RecordingOpenStage::listing:
        return QStringLiteral("Opening \"%1\" (1 of 2): %2 members listed").arg(file, counts);
    case RecordingOpenStage::opening:
        return QStringLiteral("Opening \"%1\" (2 of 2): %2 members described").arg(file, counts);
    }
    // The stage comes through the check's signal as a plain int, so a value outside the four is
    // possible and gives an empty text.
    return QString();
}

// Returns before anything is opened: the reader window comes later from the event loop, or not at
// all if the check fails or the user stops it.
void open_recording_viewer(AppMediator* mediator, const QString& path, QWidget* message_parent) {
    // The mediator lives as long as the program: a check still running when
    // the program closes ends with it.
    auto* check = new RecordingCheck(path, mediator);
    // The user may close the parent while the check runs; a QPointer then turns null instead of
    // dangling.
    const QPointer<QWidget> box_parent(message_parent);
    const QPointer<QProgressDialog> dialog(open_progress_dialog(message_parent, path));
    QObject::connect(dialog.data(), &QProgressDialog::canceled, check, &RecordingCheck::cancel);
    // The dialog is the receiver, so the connection ends with it and the lambda does not run on a
    // deleted dialog.
    QObject::connect(check, &RecordingCheck::progress, dialog.data(),
                     [dialog, path](int stage, quint64 done, quint64 total) {
                         show_progress(*dialog, path, RecordingOpenStage(stage), done, total);
                     });
    // The mediator is the receiver here, so the result is handled even when the dialog and its
    // parent are gone.
    QObject::connect(
        check, &RecordingCheck::finished, mediator,
        [mediator, path, box_parent, check, dialog](const RecordingCheck::Result& result) {
            // Deleted later, because the check is the sender of the signal being handled.
            check->deleteLater();
            if (result.outcome != RecordingCheck::Outcome::passed) {
                // If the parent has already taken the dialog, the pointer is null and the delete
                // does nothing.
                delete dialog;
                // A check the user stopped needs no message.
                if (result.outcome != RecordingCheck::Outcome::cancelled)
                    show_screen_fitting_warning(box_parent, QStringLiteral("Open HDF5 file"),
                                                recording_check_message(path, result),
                                                QDir::toNativeSeparators(path));
                return;
            }
            // The open lists and describes every member again, on a
            // thread of its own: the window repaints, takes input, and
            // a recording in this program goes on.
            auto* open = new RecordingOpen(path, mediator);
            // Without the dialog the opening goes on, only with no progress shown.
            if (dialog) {
                // The dialog passes from the check to the opening. Both directions are cut, so
                // that its button no longer cancels the check and a late report of the check does
                // not overwrite the new progress.
                dialog->disconnect(check);
                check->disconnect(dialog.data());
                dialog->setCancelButtonText(QStringLiteral("Stop opening"));
                QObject::connect(dialog.data(), &QProgressDialog::canceled, open, &RecordingOpen::cancel);
                QObject::connect(open, &RecordingOpen::progress, dialog.data(),
                                 [dialog, path](HDF5InputFile::OpenStep step, quint64 done, quint64 total) {
                                     show_progress(*dialog, path,
                                                   step == HDF5InputFile::OpenStep::listing
                                                       ? RecordingOpenStage::listing
                                                       : RecordingOpenStage::opening,
                                                   done, total);
                                 });
            }
            QObject::connect(open, &RecordingOpen::finished, mediator, [mediator, path, open, dialog] {
                // The object lives until control is back in the event loop, so the calls on it
                // below are still valid.
                open->deleteLater();
                delete dialog;
                // Tested before file() is used, so a stopped opening leaves no window behind.
                if (open->was_cancelled()) return;
                // Each open is a window of its own; none keeps the program running.
                auto* reader = new PanelHDF5Input(mediator, path, open->file());
                reader->setAttribute(Qt::WA_QuitOnClose, false);
                // Nobody keeps the pointer and there is no parent, so the window has to free
                // itself.
                reader->setAttribute(Qt::WA_DeleteOnClose);
                reader->show();
            });
            // Started after all connections are made, so that no report or result is missed; the
            // same holds for the check below.
            open->start();
        });
    check->start();
}

namespace {

// Opens the file in the calling thread, so the constructor that takes only a path returns when the
// opening is over. The viewer above uses the other constructor, with a file opened beforehand.
pHDF5InputFile opened_here(const QString& path) {
    auto file = std::make_shared<HDF5InputFile>();
    const std::string name = path.toUtf8().toStdString();
    file->open(name, RecordingGaps::known_for(name));
    return file;
}

} // namespace

PanelHDF5Input::PanelHDF5Input(AppMediator* mediator, const QString& path, QWidget* parent)
    : PanelHDF5Input(mediator, path, opened_here(path), parent) {}

// Neither the mediator nor the file may be null: show_file() reads the file, and the settings are
// found through the mediator.
PanelHDF5Input::PanelHDF5Input(AppMediator* mediator, const QString& path, pHDF5InputFile file, QWidget* parent)
    : QWidget(parent),
      mediator_(mediator),
      file_name_(QFileInfo(path).fileName()),
      path_(new QLineEdit(path, this)),
      open_frames_(new QPushButton(QStringLiteral("open image frames"), this)),
      all_frames_(new QCheckBox(QStringLiteral("all"), this)),
      overview_(new PanelHDF5InputOverview(this)),
      tiff_export_(new PanelHDF5InputTiffExport(this)),
      event_histo_(new PanelHDF5InputEventHisto(this)),
      file_(std::move(file)),
      tiff_area_(new FoldableArea(QStringLiteral("Image Frames TIFF Export"), this)),
      histo_area_(new FoldableArea(QStringLiteral("Blob Data to Histograms"), this)) {
    setWindowTitle(QStringLiteral("HDF5 File Reader"));
    path_->setObjectName(QStringLiteral("path"));
    // Read-only rather than disabled, so the path can still be selected and copied.
    path_->setReadOnly(true);
    path_->setFont(path_font());
    // Thirty characters stay visible however narrow the window gets; a longer path scrolls within
    // the field.
    path_->setMinimumWidth(30 * QFontMetrics(path_->font()).averageCharWidth());
    open_frames_->setObjectName(QStringLiteral("open_image_frames"));
    all_frames_->setObjectName(QStringLiteral("all"));
    all_frames_->setToolTip(
        QStringLiteral("if unchecked, open frames of selected measurement; if checked, open all frames"));
    tiff_area_->setContentWidget(tiff_export_);
    histo_area_->setContentWidget(event_histo_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open_frames_, 1);
    buttons->addWidget(all_frames_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(path_);
    layout->addWidget(overview_);
    layout->addLayout(buttons);
    layout->addWidget(tiff_area_);
    layout->addWidget(histo_area_);

    connect(open_frames_, &QPushButton::clicked, this, &PanelHDF5Input::slot_bu_image_frames);
    connect(tiff_export_, &PanelHDF5InputTiffExport::exportRequested, this,
            &PanelHDF5Input::slot_tiff_export_requested);
    connect(event_histo_, &PanelHDF5InputEventHisto::viewRequested, this,
            &PanelHDF5Input::slot_event_histo_view_requested);
    connect(event_histo_, &PanelHDF5InputEventHisto::exportToTiffRequested, this,
            &PanelHDF5Input::slot_event_histo_export_to_tiff_requested);
    connect(all_frames_, &QCheckBox::toggled, this, &PanelHDF5Input::slot_all_image_frames_changed);
    // Queued, so that the window is sized after the area has changed its own.
    for (FoldableArea* area : {tiff_area_, histo_area_})
        connect(
            area, &FoldableArea::foldedStatusChanged, this, [this] { adjustSize(); }, Qt::QueuedConnection);

    show_file();

    const QSettings store(mediator_->organisation(), mediator_->application());
    // The toggled signal is already connected, so a stored true is written back at once, which
    // changes nothing.
    all_frames_->setChecked(store.value(key_open_all, false).toBool());
}

PanelHDF5Input::~PanelHDF5Input() = default;

void PanelHDF5Input::show_file() {
    overview_->set_file(file_.get());
    // Without images both the frame button and the TIFF export are disabled; the histogram part
    // stays enabled, as it works on blob data.
    const bool has_images = file_->image_count() > 0;
    open_frames_->setEnabled(has_images);
    tiff_export_->set_file(*file_);
    tiff_export_->setEnabled(has_images);
    event_histo_->set_file(file_.get());
    // The first measurement speaks for the whole file: a region of 512 by 256 presets that
    // histogram size, and a file without a region gets 1000 by 1000.
    const std::optional<HDF5InputFile::MeasROI> roi = file_->measurement_roi(0);
    event_histo_->set_histo_size(roi ? QSize(clamped_int(roi->w), clamped_int(roi->h)) : QSize(1000, 1000));
}

void PanelHDF5Input::slot_all_image_frames_changed(bool checked) {
    QSettings store(mediator_->organisation(), mediator_->application());
    store.setValue(key_open_all, checked);
}

void PanelHDF5Input::slot_bu_image_frames(bool) {
    if (!file_->is_open()) return;
    const HDF5InputFile::ImageInfo image = file_->image_info(0);
    // The first image sets the window size for whatever frames are shown; a width or height of 0
    // gives 500 by 500 instead.
    const QSize size = image.width != 0 && image.height != 0
                           ? QSize(clamped_int(image.width), clamped_int(image.height))
                           : QSize(500, 500);
    ImageFramesWindow* window = open_frames_window(size, QStringLiteral("HDF5 Image Frames: %1").arg(file_name_));
    // All frames need no selected measurement, so this comes before the selection is read.
    if (all_frames_->isChecked()) {
        window->set_frames(new HDF5ImageFrames(file_));
        return;
    }
    const int64_t a = overview_->selected_measurement();
    // Measurements are numbered from 1 in the overview and from 0 in the file: selecting 3 asks
    // for index 2. A number below 1 is no selection and leaves the window empty.
    if (a < 1) return;
    // The range the overview counts; unknown bounds leave the window empty
    // rather than guess a range.
    const std::optional<HDF5InputFile::FrameRange> range = file_->frames_of_measurement(uint64_t(a - 1));
    if (!range) return;
    window->set_frames(new HDF5ImageFrames(file_, range->first, range->end));
}

void PanelHDF5Input::slot_event_histo_view_requested() {
    if (!file_->is_open()) return;
    // Read once per click, so the window's size and its frames come from the same settings.
    const HDF5EventHistoConfig config = event_histo_->config();
    ImageFramesWindow* window =
        open_frames_window(QSize(config.size_x, config.size_y), QStringLiteral("HDF5 Blobs: %1").arg(file_name_));
    window->set_frames(new HDF5EventFrames(file_, config));
}

// An empty name means that no file was chosen; both exports then end without a message.
QString PanelHDF5Input::ask_tiff_file_name() {
    return mediator_->fileDlgHelper()->getSaveImageFileName(this, QStringLiteral("select TIFF output file"), false);
}

void PanelHDF5Input::slot_event_histo_export_to_tiff_requested() {
    if (!file_->is_open()) return;
    // Read before the file dialog opens, so the export uses the settings as they were at the
    // click.
    const HDF5EventHistoConfig config = event_histo_->config();
    const QString name = ask_tiff_file_name();
    if (name.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(name);
    // The export gets the name as the dialog returned it; the path with native separators is only
    // for display.
    hdf5_event_histo_to_tiff(name, file_, config, this,
                             [this, path](const QString& text) { event_histo_->show_status(text, path); });
}

void PanelHDF5Input::slot_tiff_export_requested() {
    const HDF5TiffExportConfig range = tiff_export_->export_config();
    const QString name = ask_tiff_file_name();
    if (name.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(name);
    // Status texts go back to the part that asked for the export, here the TIFF part and above the
    // histogram part.
    hdf5_input_file_to_tiff(name, file_, range, this,
                            [this, path](const QString& text) { tiff_export_->show_status(text, path); });
}
