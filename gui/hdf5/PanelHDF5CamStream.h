#pragma once
// The "Stream HDF5" page: output file, comment and what to record; switches
// the program's one recorder on and off, keeps the switch usable only while
// recording can work and counts finished measurements.

#include "hdf5/HDF5CamStream.h"
#include "shell/IPersistence.h"
#include "tdc/HEvent.h"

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
    // After a stop: tells the user when the file holds fewer measurements
    // than finished while recording.
    void report_lost_measurements();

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
    PanelFreeDiskSpace* free_space_;
};
