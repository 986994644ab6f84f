#pragma once
// The device controller: the program's one link to the acquisition library.

#include "tdc/CameraParams.h"
#include "tdc/HEvent.h"
#include "tdc/iTemperatureHost.h"
#include "tdc/TdcCmd.h"
#include "tdc/Temperatures.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

class TemperatureProvider;

class Tdc : public QObject, public iTdcCmdAcceptor, public iTemperatureHost {
    Q_OBJECT
public:
    explicit Tdc(QObject* parent = nullptr);
    // Waits for its connect and disconnect tasks, then closes a device still
    // open.
    ~Tdc() override;

    bool is_measuring() const;
    bool blob_supported() const { return blob_supported_; }
    bool blob_srm_supported() const { return blob_srm_supported_; }
    std::optional<int> device_handle() const;
    double bin_size() const;

    const QString& ini_file() const { return ini_file_; }
    void set_ini_file(const QString& path) { ini_file_ = path; }

    // Emits HEventCameraROIChanged with the region the device reports.
    void read_camera_roi();

    static QString error_text(int code);
    const std::optional<CameraParams>& applied_camera_params() const { return applied_camera_params_; }

    // Camera commands and reads: GUI thread only. Failing commands announce
    // HEventError "Device"; failing reads stay silent.
    void on_cmos_roi_set(const TdcCmdCmosROISet& command) override;
    void on_cmos_blob_set(const TdcCmdCmosBlobSet& command) override;
    // Not valid without a device; a failure is told by valid and error_text.
    CameraParams read_camera_params();
    bool get_supported_features(int* features);
    // Empty without a device or when the read fails.
    std::optional<Temperatures> get_temperatures() override;
    // 0 without a device; otherwise the library's result.
    int set_fan_speed(int speed);
    // 0 without a device or when the device's text is not a number.
    unsigned get_fan_speed();
    TemperatureProvider* temperature_provider() const { return temperature_provider_; }

signals:
    void cmd(pHEvent event);
    void connect_stage1_finished();
    void disconnect_stage1_finished();
    void used_mem_value(uint value);

public slots:
    void connection_requested();
    void start_requested(int milliseconds);
    void stop_requested();
    void execute(pTdcCmd command);

private slots:
    void slot_connect_stage2();
    void slot_disconnect_stage2();
    void slot_used_mem(uint value);

private:
    friend class TdcBackgroundInit;
    friend class TdcBackgroundDeinit;

    template <class Event, class... Args>
    void emit_event(Args&&... args) {
        emit cmd(std::make_shared<Event>(std::forward<Args>(args)...));
    }

    void connect_stage1();
    void disconnect_stage1();
    void start_task(class QRunnable* task);
    void task_finished();
    static void completion_handler(void* self, int reason);
    static void used_mem_callback(void* self, unsigned value);

    TemperatureProvider* temperature_provider_;
    double bin_size_ = 0.0;
    // Guards the handle, the measuring flag and the start, stop, disconnect
    // and completion paths; never held across zk_tdc_deinit2, which joins
    // the thread that runs the completion handler.
    mutable std::mutex mutex_;
    bool measuring_ = false;
    bool blob_supported_ = false;
    bool blob_srm_supported_ = false;
    std::optional<int> device_handle_;
    QString ini_file_ = QStringLiteral("tdc_gpx3.ini");
    // The camera settings last applied with success; none after a connect.
    std::optional<CameraParams> applied_camera_params_;

    std::mutex tasks_mutex_;
    std::condition_variable tasks_done_;
    int running_tasks_ = 0;
};
