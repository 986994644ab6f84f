/*
 * Runs one recorder from a check box: a click gathers path, comment and stream choices into the
 * start parameters, and a successful start locks these settings until the recording ends. It ends
 * through a click, a lost device or a failed write, and each of these ways sets the switch back,
 * unlocks the settings and reports what did not reach the file. A long stop runs an event loop, so
 * other slots can be entered meanwhile; stopping_ tells them to hold back. The recorder's worker
 * reaches the page only through a queued call, while its counts are polled by a timer.
 */
#include "hdf5/PanelHDF5CamStream.h"

#include "hdf5/PanelFreeDiskSpace.h"
#include "hdf5/PanelOutputFile.h"
#include "hdf5/RecordedMeasurements.h"
#include "hdf5/RecordingStopProgress.h"
#include "shell/AppMediator.h"
#include "shell/FileDlgHelper.h"
#include "tdc/Tdc.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

// Milliseconds between two readings of the free space; the period must be positive, or the timer
// is not started.
constexpr int free_space_refresh_ms = 7000;

// save() and load() append these to the caller's prefix. After a renamed key, load() no longer
// finds the value stored before and takes its default.
const QString key_basepath = QStringLiteral("basepath");
const QString key_overwrite = QStringLiteral("overwrite");
const QString key_comment = QStringLiteral("usercomment");
const QString key_frames = QStringLiteral("cam_frames_active");
const QString key_blobs = QStringLiteral("blobs_active");

const QString nothing_to_record_text =
    QStringLiteral("Nothing to record: \"stream images\" is not ticked and this device gives no blob data.");

} // namespace

// The widgets get their first state before the signals are connected, so no slot of the page runs
// while it is half built.
PanelHDF5CamStream::PanelHDF5CamStream(AppMediator* mediator, QWidget* parent)
    : QWidget(parent),
      recorder_(std::make_unique<HDF5CamStream>()),
      active_(new QCheckBox(QStringLiteral("HDF5 streaming active"), this)),
      output_file_(new PanelOutputFile(
          [mediator](QWidget* owner) {
              // The mediator is asked for the dialog only when the panel calls this, so it must
              // exist by then.
              return mediator->fileDlgHelper()->getSaveFileName(
                  owner, QStringLiteral("Select folder and base name for HDF5 files"),
                  QStringLiteral("HDF5 files (*.h5)"));
          },
          this)),
      overwrite_(new QCheckBox(QStringLiteral("overwrite"), this)),
      comment_label_(new QLabel(QStringLiteral("user comment:"), this)),
      comment_(new QPlainTextEdit(this)),
      frames_(new QCheckBox(QStringLiteral("stream images"), this)),
      blobs_(new QCheckBox(QStringLiteral("stream blob data"), this)),
      count_label_(new QLabel(this)),
      waiting_label_(new QLabel(QStringLiteral("0"), this)),
      without_pixels_label_(new QLabel(QStringLiteral("0"), this)),
      outcome_label_(new QLabel(this)),
      free_space_(new PanelFreeDiskSpace(this)) {
    // Neither a device nor a usable file is known yet; apply_switch_rule() enables the switch
    // later.
    active_->setEnabled(false);
    output_file_->setCheckEnabled(true);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    comment_->setFont(fixed);
    // Room for five text lines plus frame and margin above and below. A line spacing of 16, a
    // frame of 1 and a margin of 4 give 80 + 2 + 8 = 90 pixels.
    comment_->setMaximumHeight(5 * QFontMetrics(fixed).lineSpacing() + 2 * comment_->frameWidth() +
                               int(comment_->document()->documentMargin() * 2));
    frames_->setChecked(true);
    blobs_->setChecked(true);
    const int char_width = fontMetrics().averageCharWidth();
    // About twelve characters wide, so that the grid does not shift as the count gains digits.
    count_label_->setMinimumWidth(12 * char_width);
    free_space_->set_refresh_interval(free_space_refresh_ms);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(active_);
    layout->addWidget(output_file_);
    layout->addWidget(overwrite_);
    auto* comment_row = new QHBoxLayout;
    comment_row->addWidget(comment_label_);
    comment_row->addWidget(comment_);
    layout->addLayout(comment_row);
    layout->addSpacing(fontMetrics().lineSpacing());
    layout->addWidget(frames_);
    layout->addWidget(blobs_);
    auto* counts = new QGridLayout;
    counts->setHorizontalSpacing(char_width);
    counts->addWidget(new QLabel(QStringLiteral("recorded measurements:"), this), 0, 0);
    counts->addWidget(count_label_, 0, 1);
    // The library queues every frame the recorder has not taken yet: a
    // growing count here means the file cannot keep up with the camera.
    counts->addWidget(new QLabel(QStringLiteral("frames waiting to be written:"), this), 1, 0);
    counts->addWidget(waiting_label_, 1, 1);
    counts->addWidget(new QLabel(QStringLiteral("frames without pixels:"), this), 2, 0);
    counts->addWidget(without_pixels_label_, 2, 1);
    // The empty third column takes the spare width, which keeps the numbers beside their captions.
    counts->setColumnStretch(2, 1);
    layout->addLayout(counts);
    // The outcome may be a long sentence; without wrapping it would widen the whole page.
    outcome_label_->setWordWrap(true);
    outcome_label_->setStyleSheet(QStringLiteral("color: #800000;"));
    layout->addWidget(outcome_label_);
    layout->addWidget(free_space_);
    layout->addStretch();

    // The immediate and the delayed signal share a slot that takes the verdict afresh, so running
    // it twice for one change does no harm.
    connect(output_file_, &PanelOutputFile::filepath_changed, this, &PanelHDF5CamStream::_output_file_changed);
    connect(output_file_, &PanelOutputFile::filepath_changed_delayed, this,
            &PanelHDF5CamStream::_output_file_changed);
    // setChecked() does not emit clicked, so setting the switch from code starts or stops nothing.
    // The other boxes use toggled, because changes made by load() must take effect too.
    connect(active_, &QCheckBox::clicked, this, &PanelHDF5CamStream::_cb_active_clicked);
    connect(overwrite_, &QCheckBox::toggled, this, &PanelHDF5CamStream::_overwrite_changed);
    connect(blobs_, &QCheckBox::toggled, this, &PanelHDF5CamStream::_cam_blobs_active_changed);
    connect(frames_, &QCheckBox::toggled, this, &PanelHDF5CamStream::_cam_frames_active_changed);
    // Queued, so the events are handled in the page's own thread and after the sender has gone on.
    // Without a mediator no measurement events arrive.
    if (mediator) connect(mediator->tdc(), &Tdc::cmd, this, &PanelHDF5CamStream::slot_cmd, Qt::QueuedConnection);
    counts_timer_.setInterval(counts_refresh_ms);
    connect(&counts_timer_, &QTimer::timeout, this, &PanelHDF5CamStream::show_recorder_counts);
    // The worker must not touch the panel: it only posts the news to the GUI
    // thread (a queued call to a panel being destroyed is dropped).
    recorder_->set_write_failed_handler([this] {
        // The slot is looked up by name at run time: a renamed slot would still compile here, but
        // the failure would no longer be told.
        QMetaObject::invokeMethod(this, "_write_failed", Qt::QueuedConnection);
    });
}

// The recorder is a member and is destroyed before the child widgets, which the QWidget base
// deletes afterwards.
PanelHDF5CamStream::~PanelHDF5CamStream() = default;

void PanelHDF5CamStream::setFpath(QString newval) { output_file_->setFilePath(newval); }

void PanelHDF5CamStream::devConnected(int devdesc) {
    // Set first, because apply_switch_rule() enables an unticked switch only for a connected
    // device.
    connected_ = true;
    file_ok_ = output_file_->is_usable();
    apply_switch_rule();
    recorder_->set_device(devdesc);
}

// A stop already under way is only cut short, a running recording is stopped here, and an idle
// recorder just forgets the device.
void PanelHDF5CamStream::devDisconnected() {
    connected_ = false;
    if (stopping_) {
        // A stop is writing what was waiting: it ends at the next frame and
        // forgets the handle itself.
        disconnect_during_stop_ = true;
        // stop_recording() is still on the call stack, inside its dialog. It reads the flag once
        // the dialog returns and resets the switch itself, so nothing else is done here.
        recorder_->cut_stop_short();
        return;
    }
    if (recorder_->is_active())
        stop_recording(true);
    else
        recorder_->device_disconnected();
    // After a stop these steps repeat what stop_recording() did; for an idle recorder they are
    // what disables the switch.
    set_switch_checked_silently(false);
    take_file_verdict();
    apply_switch_rule();
}

// Hiding the box leaves its tick alone; a start combines the tick with blob_mode_. The user's
// choice is thus back when blob mode returns.
void PanelHDF5CamStream::enableBlobMode(bool enabled) {
    blobs_->setVisible(enabled);
    blob_mode_ = enabled;
}

void PanelHDF5CamStream::_output_file_changed() {
    const QString path = output_file_->filePath();
    if (path.isEmpty()) return;
    take_file_verdict();
    apply_switch_rule();
    free_space_->setReferencePath(path);
}

void PanelHDF5CamStream::_overwrite_changed(bool overwrite) {
    // The panel is told first, because the verdict taken next has to count with the new setting.
    output_file_->setOverwrite(overwrite);
    take_file_verdict();
    apply_switch_rule();
}

void PanelHDF5CamStream::take_file_verdict() {
    // A ticked switch means that the file is the one being written, so its existence must not
    // count against it.
    if (active_->isChecked())
        output_file_->setCheckEnabled(false);
    else
        file_ok_ = output_file_->is_usable();
}

void PanelHDF5CamStream::apply_switch_rule() {
    output_file_->update_status();
    file_ok_ = output_file_->is_usable();
    // A ticked switch stays enabled whatever the device and file say, or a running recording could
    // not be stopped. An unticked one needs both: connected with an unusable file gives false.
    active_->setEnabled(active_->isChecked() || (connected_ && file_ok_));
}

void PanelHDF5CamStream::set_switch_checked_silently(bool checked) {
    // The former blocking state is put back rather than false, so a caller's own block survives
    // this call.
    const bool blocked = active_->blockSignals(true);
    active_->setChecked(checked);
    active_->blockSignals(blocked);
}

// The box already shows the new state when this runs, so a start that is refused has to set it
// back.
void PanelHDF5CamStream::_cb_active_clicked(bool on) {
    // The event loop of a running stop can deliver a click; stop_recording() sets the box itself
    // at its end.
    if (stopping_) return;
    if (!on && recorder_->is_active()) {
        stop_recording(false);
        return;
    }
    // The file on disk may have changed since the last verdict, so it is taken again right before
    // the start.
    apply_switch_rule();
    if (on && !(connected_ && file_ok_)) {
        output_file_->setCheckEnabled(true);
        set_switch_checked_silently(false);
        return;
    }
    if (on) {
        HDF5CamStreamParams params;
        // Kept for the messages about this recording, which may be shown after the path in the
        // panel has changed.
        recording_path_ = output_file_->filePath();
        params.path = recording_path_.toLocal8Bit().toStdString();
        params.overwrite = overwrite_->isChecked();
        params.comment = comment_->toPlainText().toLocal8Bit().toStdString();
        params.frames = frames_->isChecked();
        // A hidden box may still be ticked. With images unticked, blobs ticked and no blob mode,
        // both parameters are false and the start has nothing to record.
        params.blobs = blobs_->isChecked() && blob_mode_;
        recorder_->set_params(params);
    }
    // Read before activate() changes it; it later tells a recording that ended here from a start
    // that failed.
    const bool was_running = recorder_->is_active();
    const bool running = recorder_->activate(on);
    output_file_->setCheckEnabled(!running);
    if (running) {
        failure_reported_ = false;
        // Must be cleared before the count is set to 0, or the label would keep the number of the
        // last failed recording.
        count_frozen_ = false;
        slot_update_meas_count(0);
        outcome_label_->clear();
        show_recorder_counts();
        counts_timer_.start();
        output_file_->setEnabled(false);
        _enable_cfg_widgets(false);
        return;
    }
    if (on) show_start_failure(recorder_->failure());
    // Unticked before apply_switch_rule() runs, since that leaves a ticked switch enabled without
    // device or file.
    set_switch_checked_silently(false);
    output_file_->setEnabled(true);
    _enable_cfg_widgets(true);
    apply_switch_rule();
    if (was_running) report_lost_measurements();
}

void PanelHDF5CamStream::stop_recording(bool disconnecting) {
    stopping_ = true;
    // Starts with the caller's reason, but devDisconnected() may still set it while the dialog
    // below is open.
    disconnect_during_stop_ = disconnecting;
    active_->setEnabled(false);
    recorder_->request_stop();
    // A stop that takes 150 ms ends here unseen; one of 3 s gets the dialog after the first 200
    // ms.
    if (!recorder_->wait_stopped(std::chrono::milliseconds(quiet_stop_ms))) {
        RecordingStopProgress progress(*recorder_, this);
        progress.exec();
    }
    // The worker has ended: these no longer wait for it.
    if (disconnect_during_stop_)
        recorder_->device_disconnected();
    else
        recorder_->activate(false);
    stopping_ = false;
    // The last tick may be up to 250 ms old, so the final counts are fetched once more by hand.
    counts_timer_.stop();
    show_recorder_counts();
    set_switch_checked_silently(false);
    enable_settings_after_recording();
    apply_switch_rule();
    // The worker's posted news is dropped during a stop and, after this report, by
    // failure_reported_, so a write that failed while stopping is told here and only once.
    if (recorder_->failure() == HDF5CamStream::Failure::FileWrite) {
        report_write_failure();
        return;
    }
    outcome_label_->setText(unwritten_frames_text(recorder_->frames_not_written()));
    report_lost_measurements();
}

void PanelHDF5CamStream::enable_settings_after_recording() {
    // The recorded file now exists: the settings come back and the check
    // guards it against the next start's truncating create.
    output_file_->setCheckEnabled(true);
    output_file_->setEnabled(true);
    _enable_cfg_widgets(true);
}

void PanelHDF5CamStream::report_lost_measurements() {
    // The count runs on after the stop; what it shows now is what finished
    // while recording.
    QString text;
    // With a count of 0 nothing can be lost; the test also keeps a negative number from the
    // unsigned cast.
    if (meas_count_ > 0) text = lost_measurements_text(uint64_t(meas_count_), recorder_->recorded_measurements());
    const QString unwritten = unwritten_frames_text(recorder_->frames_not_written());
    // The line break goes in only between two texts; if both are empty, no box appears.
    if (!unwritten.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + unwritten;
    if (!text.isEmpty()) QMessageBox::warning(this, QStringLiteral("HDF5 Recording"), text);
}

void PanelHDF5CamStream::report_write_failure() {
    // Set before the message box opens, because its event loop can deliver the posted news of the
    // same failure.
    failure_reported_ = true;
    // From here the count tells what the file holds, not what finished.
    const uint64_t finished = uint64_t(std::max(meas_count_, 0));
    const uint64_t recorded = recorder_->recorded_measurements();
    count_frozen_ = true;
    count_label_->setText(QString::number(recorded));
    // 10 finished and 7 recorded give 3 lost. If the recorder is ahead of the events handled here,
    // say 8 against 7, the unsigned difference would wrap, so it counts as 0.
    const uint64_t lost = finished > recorded ? finished - recorded : 0;
    outcome_label_->setText(
        QStringLiteral("Recording failed: %1 %2 in the file, %3 finished while recording did not reach it.")
            .arg(recorded)
            .arg(recorded == 1 ? QStringLiteral("measurement") : QStringLiteral("measurements"))
            .arg(lost));
    QString text = file_failure_text(QStringLiteral("Unable to write HDF5 file"));
    const QString counts = lost_measurements_text(finished, recorded);
    if (!counts.isEmpty()) text += QStringLiteral("\n\n") + counts;
    QMessageBox::critical(this, QStringLiteral("HDF5 Error"), text);
}

void PanelHDF5CamStream::show_recorder_counts() {
    waiting_label_->setText(QString::number(recorder_->frames_waiting()));
    without_pixels_label_->setText(QString::number(recorder_->frames_without_pixels()));
}

void PanelHDF5CamStream::show_start_failure(HDF5CamStream::Failure failure) {
    using Failure = HDF5CamStream::Failure;
    // There is no default case, so a compiler can warn when a new failure has no message.
    switch (failure) {
    case Failure::FileCreate:
        QMessageBox::critical(this, QStringLiteral("HDF5 Error"),
                              file_failure_text(QStringLiteral("Unable to create HDF5 file")));
        return;
    case Failure::NoDevice:
    case Failure::PipeOpen:
        QMessageBox::critical(this, QStringLiteral("HDF5 Error"),
                              QStringLiteral("Unable to open the camera data of the device\nerror %1: %2")
                                  .arg(recorder_->error_code())
                                  .arg(QString::fromLocal8Bit(recorder_->error_text().c_str())));
        return;
    case Failure::FileWrite:
        QMessageBox::critical(this, QStringLiteral("HDF5 Error"),
                              file_failure_text(QStringLiteral("Unable to write HDF5 file")));
        return;
    case Failure::NothingToRecord:
        // Nothing went wrong, so no box; but a switch that only springs back
        // must say why. Only a device without blob mode gets here: there the
        // blob box is hidden.
        outcome_label_->setText(nothing_to_record_text);
        return;
    case Failure::None: return;
    }
}

void PanelHDF5CamStream::_write_failed() {
    // The news may come after the user has stopped or even started anew:
    // only a failure the recorder still holds, and that the stop has not
    // told already, is reported. The worker has already closed the file.
    if (stopping_ || failure_reported_ || recorder_->failure() != HDF5CamStream::Failure::FileWrite) return;
    // The report below still reads the reason and the counts from the recorder, so activate(false)
    // has to leave them in place.
    recorder_->activate(false);
    counts_timer_.stop();
    show_recorder_counts();
    set_switch_checked_silently(false);
    enable_settings_after_recording();
    apply_switch_rule();
    report_write_failure();
}

QString PanelHDF5CamStream::file_failure_text(const QString& what) const {
    QString text = what + QStringLiteral(": ") + recording_path_;
    const std::string reason = recorder_->error_text();
    if (!reason.empty()) text += QStringLiteral(": ") + QString::fromLocal8Bit(reason.c_str());
    return text;
}

// The output file panel is not included; callers switch it beside this call.
void PanelHDF5CamStream::_enable_cfg_widgets(bool enabled) {
    overwrite_->setEnabled(enabled);
    comment_label_->setEnabled(enabled);
    comment_->setEnabled(enabled);
    frames_->setEnabled(enabled);
    blobs_->setEnabled(enabled);
}

// Keeps at least one box ticked: with only blobs on, unticking them ticks images. The nested
// signal ends at once, as both slots act only on an untick.
void PanelHDF5CamStream::_cam_blobs_active_changed(bool checked) {
    if (!checked && !frames_->isChecked()) frames_->setChecked(true);
}

void PanelHDF5CamStream::_cam_frames_active_changed(bool checked) {
    // The blob box ticked here may be hidden; a start then reports that there is nothing to
    // record.
    if (!checked && !blobs_->isChecked()) blobs_->setChecked(true);
}

void PanelHDF5CamStream::slot_cmd(pHEvent event) {
    // The event calls the handler for its own type, so handling another type means overriding its
    // method, not changing this slot.
    if (event) event->accept(*this);
}

void PanelHDF5CamStream::slot_update_meas_count(int count) {
    meas_count_ = count;
    if (!count_frozen_) count_label_->setText(QString::number(count));
}

// Disables even a ticked switch during a measurement; on_measurement_finished() applies the usual
// rule again.
void PanelHDF5CamStream::on_measurement_started(const HEventMeasurementStarted&) { active_->setEnabled(false); }

void PanelHDF5CamStream::on_measurement_finished(const HEventMeasurementFinished&) {
    apply_switch_rule();
    // After a failure the count no longer changes; the measurements go on.
    if (!count_frozen_) slot_update_meas_count(meas_count_ + 1);
}

// The switch itself is not stored, so loading settings never resumes a recording. The blob tick is
// stored even while its box is hidden.
void PanelHDF5CamStream::save(QSettings& store, const QString& prefix) {
    store.setValue(prefix + key_basepath, output_file_->filePath());
    store.setValue(prefix + key_overwrite, overwrite_->isChecked());
    store.setValue(prefix + key_comment, comment_->toPlainText());
    store.setValue(prefix + key_frames, frames_->isChecked());
    store.setValue(prefix + key_blobs, blobs_->isChecked());
}

void PanelHDF5CamStream::load(QSettings& store, const QString& prefix) {
    const QString path = store.value(prefix + key_basepath, QString()).toString();
    setFpath(path);
    overwrite_->setChecked(store.value(prefix + key_overwrite, false).toBool());
    comment_->setPlainText(store.value(prefix + key_comment, QString()).toString());
    {
        // Both boxes are taken as stored; the one-of-two rule is applied once
        // both are known.
        const QSignalBlocker frames_blocker(frames_);
        const QSignalBlocker blobs_blocker(blobs_);
        frames_->setChecked(store.value(prefix + key_frames, false).toBool());
        blobs_->setChecked(store.value(prefix + key_blobs, false).toBool());
        // With neither key stored both boxes read false, so a first start has images on and blobs
        // off.
        if (!frames_->isChecked() && !blobs_->isChecked()) frames_->setChecked(true);
    }
    // Set directly, because _output_file_changed() ignores an empty path.
    free_space_->setReferencePath(path);
    // Told explicitly, since toggled is not emitted when the stored value equals the box's present
    // state.
    output_file_->setOverwrite(overwrite_->isChecked());
    take_file_verdict();
    apply_switch_rule();
}
