#pragma once
// The "Stream HDF5" page: output file, comment and what to record; switches
// the program's one recorder on and off, keeps the switch usable only while
// recording can work, counts finished measurements and tells what the
// recorder is behind with, what it could not write and frames that came
// without pixels.

#include "hdf5/HDF5CamStream.h"
#include "shell/IPersistence.h"
#include "tdc/HEvent.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

class AppMediator;
class PanelFreeDiskSpace;
class PanelOutputFile;
class QCheckBox;
class QLabel;
class QPlainTextEdit;

class PanelHDF5CamStream : public QWidget, public IPersistence, public HEventAcceptorBase {
    Q_OBJECT
public:
    explicit PanelHDF5CamStream(AppMediator* mediator, QWidget* parent = nullptr);
    ~PanelHDF5CamStream() override;

    void save(QSettings& store, const QString& prefix) override;
    void load(QSettings& store, const QString& prefix) override;

    // For the tests and the main window.
    QCheckBox* active_box() const { return active_; }
    QCheckBox* overwrite_box() const { return overwrite_; }
    QCheckBox* frames_box() const { return frames_; }
    QCheckBox* blobs_box() const { return blobs_; }
    QPlainTextEdit* comment_editor() const { return comment_; }
    PanelOutputFile* output_file_panel() const { return output_file_; }
    PanelFreeDiskSpace* free_disk_space_panel() const { return free_space_; }
    const QLabel& count_label() const { return *count_label_; }
    // Frames the recorder is behind with; frames recorded without pixels.
    const QLabel& waiting_label() const { return *waiting_label_; }
    const QLabel& without_pixels_label() const { return *without_pixels_label_; }
    // What did not reach the file after a failure or a stop cut short, or
    // that a start found nothing to record; empty otherwise.
    const QLabel& outcome_label() const { return *outcome_label_; }
    // How often the recorder's counts are shown anew while it runs.
    static constexpr int counts_refresh_ms = 250;
    // A stop that ends within this time shows no progress dialog.
    static constexpr int quiet_stop_ms = 200;
    int measurement_count() const { return meas_count_; }
    bool blob_mode() const { return blob_mode_; }
    HDF5CamStream& recorder() { return *recorder_; }

public slots:
    void setFpath(QString newval);
    void devConnected(int devdesc);
    void devDisconnected();
    void enableBlobMode(bool enabled);
    void _output_file_changed();
    void _cb_active_clicked(bool on);
    void _overwrite_changed(bool overwrite);
    void _enable_cfg_widgets(bool enabled);
    void _cam_blobs_active_changed(bool checked);
    void _cam_frames_active_changed(bool checked);
    void slot_cmd(pHEvent event);
    void slot_update_meas_count(int count);

protected:
    void on_measurement_started(const HEventMeasurementStarted& event) override;
    void on_measurement_finished(const HEventMeasurementFinished& event) override;

private slots:
    // The recorder's worker reported a failed write; the recording has ended.
    void _write_failed();

private:
    void apply_switch_rule();
    // After a change of path or overwrite: while recording the check is off,
    // else the panel's verdict is taken.
    void take_file_verdict();
    void set_switch_checked_silently(bool checked);
    void show_start_failure(HDF5CamStream::Failure failure);
    // "<what>: <path>: <the system's reason>" for the file of the last start.
    QString file_failure_text(const QString& what) const;
    // Ends the running recording: the recorder writes the frames that were
    // waiting while the event loop runs, with a progress dialog when that
    // takes a while; then the switch goes back and the outcome is told.
    // `disconnecting`: the device went away (its handle is forgotten).
    void stop_recording(bool disconnecting);
    void enable_settings_after_recording();
    // After a stop: tells the user when the file holds fewer measurements
    // than finished while recording, and of frames a stop cut short did not
    // write.
    void report_lost_measurements();
    // After a failed write: the box with the file, the reason and what
    // reached the file; the count then stays at the file's measurements.
    void report_write_failure();
    void show_recorder_counts();

    bool stopping_ = false;
    bool disconnect_during_stop_ = false;
    bool failure_reported_ = false;
    // After a failure the count shows the file's measurements and stops.
    bool count_frozen_ = false;
    QTimer counts_timer_;

    std::unique_ptr<HDF5CamStream> recorder_;
    bool connected_ = false;
    bool file_ok_ = false;
    bool blob_mode_ = true;
    int meas_count_ = 0;
    QString recording_path_; // of the last start

    QCheckBox* active_;
    PanelOutputFile* output_file_;
    QCheckBox* overwrite_;
    QLabel* comment_label_;
    QPlainTextEdit* comment_;
    QCheckBox* frames_;
    QCheckBox* blobs_;
    QLabel* count_label_;
    QLabel* waiting_label_;
    QLabel* without_pixels_label_;
    QLabel* outcome_label_;
    PanelFreeDiskSpace* free_space_;
};
