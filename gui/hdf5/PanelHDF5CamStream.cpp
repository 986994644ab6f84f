#include "hdf5/PanelHDF5CamStream.h"

#include "hdf5/PanelFreeDiskSpace.h"
#include "hdf5/PanelOutputFile.h"
#include "hdf5/RecordedMeasurements.h"
#include "shell/AppMediator.h"
#include "shell/FileDlgHelper.h"
#include "tdc/Tdc.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int free_space_refresh_ms = 7000;

const QString key_basepath = QStringLiteral("basepath");
const QString key_overwrite = QStringLiteral("overwrite");
const QString key_comment = QStringLiteral("usercomment");
const QString key_frames = QStringLiteral("cam_frames_active");
const QString key_blobs = QStringLiteral("blobs_active");

} // namespace

PanelHDF5CamStream::PanelHDF5CamStream(AppMediator* mediator, QWidget* parent)
    : QWidget(parent),
      recorder_(std::make_unique<HDF5CamStream>()),
      active_(new QCheckBox(QStringLiteral("HDF5 streaming active"), this)),
      output_file_(new PanelOutputFile(
          [mediator](QWidget* owner) {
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
      free_space_(new PanelFreeDiskSpace(this)) {
    active_->setEnabled(false);
    output_file_->setCheckEnabled(true);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    comment_->setFont(fixed);
    comment_->setMaximumHeight(5 * QFontMetrics(fixed).lineSpacing() + 2 * comment_->frameWidth() +
                               int(comment_->document()->documentMargin() * 2));
    frames_->setChecked(true);
    blobs_->setChecked(true);
    const int char_width = fontMetrics().averageCharWidth();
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
    auto* count_row = new QHBoxLayout;
    count_row->addWidget(new QLabel(QStringLiteral("recorded measurements:"), this));
    count_row->addSpacing(char_width);
    count_row->addWidget(count_label_);
    count_row->addStretch();
    layout->addLayout(count_row);
    layout->addWidget(free_space_);
    layout->addStretch();

    connect(output_file_, &PanelOutputFile::filepath_changed, this, &PanelHDF5CamStream::_output_file_changed);
    connect(output_file_, &PanelOutputFile::filepath_changed_delayed, this,
            &PanelHDF5CamStream::_output_file_changed);
    connect(active_, &QCheckBox::clicked, this, &PanelHDF5CamStream::_cb_active_clicked);
    connect(overwrite_, &QCheckBox::toggled, this, &PanelHDF5CamStream::_overwrite_changed);
    connect(blobs_, &QCheckBox::toggled, this, &PanelHDF5CamStream::_cam_blobs_active_changed);
    connect(frames_, &QCheckBox::toggled, this, &PanelHDF5CamStream::_cam_frames_active_changed);
    if (mediator) connect(mediator->tdc(), &Tdc::cmd, this, &PanelHDF5CamStream::slot_cmd, Qt::QueuedConnection);
    // The worker must not touch the panel: it only posts the news to the GUI
    // thread (a queued call to a panel being destroyed is dropped).
    recorder_->set_write_failed_handler([this] {
        QMetaObject::invokeMethod(this, "_write_failed", Qt::QueuedConnection);
    });
}

PanelHDF5CamStream::~PanelHDF5CamStream() = default;

void PanelHDF5CamStream::setFpath(QString newval) { output_file_->setFilePath(newval); }

void PanelHDF5CamStream::devConnected(int devdesc) {
    connected_ = true;
    file_ok_ = output_file_->is_usable();
    apply_switch_rule();
    recorder_->set_device(devdesc);
}

void PanelHDF5CamStream::devDisconnected() {
    connected_ = false;
    const bool was_recording = recorder_->device_disconnected();
    set_switch_checked_silently(false);
    if (was_recording) {
        report_lost_measurements();
        // The recorded file now exists: the settings come back and the check
        // guards it against the next start's truncating create.
        output_file_->setCheckEnabled(true);
        output_file_->setEnabled(true);
        _enable_cfg_widgets(true);
    }
    take_file_verdict();
    apply_switch_rule();
}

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
    output_file_->setOverwrite(overwrite);
    take_file_verdict();
    apply_switch_rule();
}

void PanelHDF5CamStream::take_file_verdict() {
    if (active_->isChecked())
        output_file_->setCheckEnabled(false);
    else
        file_ok_ = output_file_->is_usable();
}

void PanelHDF5CamStream::apply_switch_rule() {
    output_file_->update_status();
    file_ok_ = output_file_->is_usable();
    active_->setEnabled(active_->isChecked() || (connected_ && file_ok_));
}

void PanelHDF5CamStream::set_switch_checked_silently(bool checked) {
    const bool blocked = active_->blockSignals(true);
    active_->setChecked(checked);
    active_->blockSignals(blocked);
}

void PanelHDF5CamStream::_cb_active_clicked(bool on) {
    apply_switch_rule();
    if (on && !(connected_ && file_ok_)) {
        output_file_->setCheckEnabled(true);
        set_switch_checked_silently(false);
        return;
    }
    if (on) {
        HDF5CamStreamParams params;
        recording_path_ = output_file_->filePath();
        params.path = recording_path_.toLocal8Bit().toStdString();
        params.overwrite = overwrite_->isChecked();
        params.comment = comment_->toPlainText().toLocal8Bit().toStdString();
        params.frames = frames_->isChecked();
        params.blobs = blobs_->isChecked() && blob_mode_;
        recorder_->set_params(params);
    }
    const bool was_running = recorder_->is_active();
    const bool running = recorder_->activate(on);
    output_file_->setCheckEnabled(!running);
    if (running) {
        slot_update_meas_count(0);
        output_file_->setEnabled(false);
        _enable_cfg_widgets(false);
        return;
    }
    if (on) show_start_failure(recorder_->failure());
    set_switch_checked_silently(false);
    output_file_->setEnabled(true);
    _enable_cfg_widgets(true);
    apply_switch_rule();
    if (was_running) report_lost_measurements();
}

void PanelHDF5CamStream::report_lost_measurements() {
    // The count runs on after the stop; what it shows now is what finished
    // while recording.
    if (meas_count_ <= 0) return;
    const QString text = lost_measurements_text(uint64_t(meas_count_), recorder_->recorded_measurements());
    if (!text.isEmpty()) QMessageBox::warning(this, QStringLiteral("HDF5 Recording"), text);
}

void PanelHDF5CamStream::show_start_failure(HDF5CamStream::Failure failure) {
    using Failure = HDF5CamStream::Failure;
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
    case Failure::None:
    case Failure::NothingToRecord:
        // Nothing was asked for, so nothing went wrong: the switch just
        // goes back.
        return;
    }
}

void PanelHDF5CamStream::_write_failed() {
    // The news may come after the user has stopped or even started anew:
    // only a failure the recorder still holds is reported. The worker has
    // already closed the file.
    if (recorder_->failure() != HDF5CamStream::Failure::FileWrite) return;
    recorder_->activate(false);
    set_switch_checked_silently(false);
    output_file_->setCheckEnabled(true);
    output_file_->setEnabled(true);
    _enable_cfg_widgets(true);
    apply_switch_rule();
    QMessageBox::critical(this, QStringLiteral("HDF5 Error"),
                          file_failure_text(QStringLiteral("Unable to write HDF5 file")));
}

QString PanelHDF5CamStream::file_failure_text(const QString& what) const {
    QString text = what + QStringLiteral(": ") + recording_path_;
    const std::string reason = recorder_->error_text();
    if (!reason.empty()) text += QStringLiteral(": ") + QString::fromLocal8Bit(reason.c_str());
    return text;
}

void PanelHDF5CamStream::_enable_cfg_widgets(bool enabled) {
    overwrite_->setEnabled(enabled);
    comment_label_->setEnabled(enabled);
    comment_->setEnabled(enabled);
    frames_->setEnabled(enabled);
    blobs_->setEnabled(enabled);
}

void PanelHDF5CamStream::_cam_blobs_active_changed(bool checked) {
    if (!checked && !frames_->isChecked()) frames_->setChecked(true);
}

void PanelHDF5CamStream::_cam_frames_active_changed(bool checked) {
    if (!checked && !blobs_->isChecked()) blobs_->setChecked(true);
}

void PanelHDF5CamStream::slot_cmd(pHEvent event) {
    if (event) event->accept(*this);
}

void PanelHDF5CamStream::slot_update_meas_count(int count) {
    meas_count_ = count;
    count_label_->setText(QString::number(count));
}

void PanelHDF5CamStream::on_measurement_started(const HEventMeasurementStarted&) { active_->setEnabled(false); }

void PanelHDF5CamStream::on_measurement_finished(const HEventMeasurementFinished&) {
    apply_switch_rule();
    slot_update_meas_count(meas_count_ + 1);
}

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
        if (!frames_->isChecked() && !blobs_->isChecked()) frames_->setChecked(true);
    }
    free_space_->setReferencePath(path);
    output_file_->setOverwrite(overwrite_->isChecked());
    take_file_verdict();
    apply_switch_rule();
}
