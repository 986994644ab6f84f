#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/DevicePropSource.h"
#include "api/IntensityCalibration.h"
#include "api/iDeviceObject.h"
#include "api/iFacade.h"
#include "cam/ICMOS.h"
#include "core/GlobalLogger.h"
#include "device/BadDLD.h"
#include "device/iDLDStateControl.h"
#include "udps/BufferPipeList.h"
#include "vocabulary/shared/DLDCommonData.h"

class IConfiguration;
namespace udps {
class Pipe;
} // namespace udps

namespace api {

// What the library keeps for one open device, owned by the device registry
// under the device's handle: the configuration and everything built from it
// — the device object, the pipe list, the intensity calibration, the
// placeholder that answers once the connection is lost, the data shared with
// the processing threads and the device-property source.
//
// Every device call goes through the active device: the device object's
// iDLD, replaced (once, from the FPGA reader thread) by the placeholder when
// the connection is lost. Both live as long as the facade, so a client call
// that read the pointer just before the switch stays safe.
class DeviceDescriptor : public iSuperFacade, public device::iDLDStateControl {
public:
    using IntensityCalibrationFactory =
        std::function<std::shared_ptr<iIntensityCalibration>(const std::string& file, int normalize)>;

    // Takes the configuration at once and brings the device up; raises what
    // stops it (the configuration is destroyed with the half-built facade).
    explicit DeviceDescriptor(std::unique_ptr<IConfiguration> configuration);
    // The same with the device object and the calibration made by the given
    // factories.
    DeviceDescriptor(std::unique_ptr<IConfiguration> configuration, DeviceFactory device_factory,
                     IntensityCalibrationFactory calibration_factory = make_intensity_calibration);
    ~DeviceDescriptor() override;
    DeviceDescriptor(const DeviceDescriptor&) = delete;
    DeviceDescriptor& operator=(const DeviceDescriptor&) = delete;

    // iDLDStateControl: the placeholder answers from now on.
    void switch_to_placeholder(int code) override;

    // iSuperFacade: closes the raw event pipe (its readers get -10, a new one
    // is refused) and aborts the pipe list's reads.
    void abort_reads() override;
    bool delivering_on_this_thread() const override;

    // iFacadeDevice
    int start_measure(unsigned milliseconds) override;
    int interrupt() override;
    int get_status(int* status) override;
    int set_complete_callback(void* priv, zk_complete_callback_t callback) override;
    int set_iteration_number(unsigned count) override;
    int get_format(zk_tdc_format* format) override;
    int get_binsize(double* binsize) override;
    int get_device_properties1(zk_dld_properties_t* properties) override;
    int get_device_properties2(int* channel_count) override;
    int get_device_properties3(zk_event_record_sizes_t* sizes) override;
    int get_device_properties4(zk_auto_start_period_t* period) override;
    int get_device_properties5(int* tag_period) override;
    std::string config_get_key(const char* key, const char* default_value) override;
    int get_intens_cal_f(float* buf, size_t buf_bytes, size_t* total_bytes, int* width) override;
    int get_device_interface(uint64_t* flag, void** device) override;
    int get_corrections(int* count, int* values) override;
    int set_corrections(unsigned count, const int* values, uint64_t channel_masks) override;
    int set_common_shift(int shift) override;
    int set_modulo(unsigned modulo) override;
    int get_modulo(unsigned* modulo) override;
    int set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                         void* table) override;
    int set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                            void* table, int flags) override;
    int set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count, int train_period,
                             int mask) override;
    int get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                             int* mask) override;
    int get_hardware_size(zk_dld_hardware_size_t* size) override;
    int get_roi(zk_dld_roi_t* roi) override;
    int set_roi(const zk_dld_roi_t& roi) override;
    int get_hardware_binning(zk3du_t* binning) override;
    int set_hardware_binning(const zk3du_t& binning) override;
    int twi_write(uint8_t address, const void* buf, size_t length, int flags) override;
    int twi_read(uint8_t address, void* buf, size_t length, int flags) override;
    int twi_set_epot(unsigned index, unsigned number, uint8_t value) override;

    // iFacadePipes
    int pipe_open(int pipe_type, void* params) override;
    int pipe_close(int pipe_id) override;
    int pipe_read(int pipe_id, void** buffer, unsigned timeout_ms) override;
    int tdc_pipe_open(size_t size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                      const zk_tdc_pipe_overflow_cb_t* overflow) override;
    int tdc_pipe_read(void* buf, size_t size, unsigned timeout_ms) override;
    int open_histo_pipe(const udps::LegacyHistoParams& params) override;
    int open_histo_pipe_ext(const udps::LegacyHistoParamsExt& params) override;
    int get_next_data(void* buffer, size_t bytes, int timeout_ms) override;
    // The event buffer belongs to the older interface's facade: these three
    // answer -9000 here.
    int alloc_buffer(void** buffer, size_t bytes) override;
    int get_events_count(void* count) override;
    int get_statistics(statistics_t* statistics) override;

    // iFacadeCamera
    int cam_set_roi(unsigned x_min, unsigned x_max, unsigned y_min, unsigned y_max) override;
    int cam_get_roi(int* x_min, int* x_max, int* y_min, int* y_max) override;
    int cam_get_supported_features(int* features) override;
    int cam_set_exposure(unsigned exposure_us, unsigned frames) override;
    int cam_get_maxsize(int* width, int* height) override;
    int cam_get_temperatures(double* first, double* second) override;
    int cam_set_fanspeed(int speed) override;
    int cam_get_properties(int* blob_support, int* upscaled_blob_support, int* third_flag) override;
    int cam_get_properties(int* flag2) override;
    int cam_set_parameter(const char* name, const char* value) override;
    int cam_get_parameter(const char* name, char* buf, size_t* length) override;
    int set_cmos_and_smoother_params(const zk_CmosSmootherParameters& params) override;
    int get_cmos_and_smoother_params(zk_CmosSmootherParameters* params) override;
    int set_blob_parameters(const zk_BlobParameters& params) override;
    int get_blob_parameters(zk_BlobParameters* params) override;
    int set_blob(const std::string& name) override;
    std::string get_blob() override;

    // iFacadeDiagnostics
    int flim_get_counters(zk_flim_counters_t* counters) override;
    int zero_master_reset_counter() override;
    int set_logger(const zk_logger* logger) override;

protected:
    // The device object itself (not the placeholder): the event-stream
    // set-up and the camera property bits keep using it after a lost
    // connection.
    iDeviceObject& device_object() { return *device_; }
    udps::BufferPipeList& pipe_list() { return *pipe_list_; }

private:
    device::iDLD& active() { return *active_.load(); }
    bool connection_lost() const;
    // The raw event pipe's byte pipe, or null; read without the open/close
    // lock (the pointer itself is swapped atomically).
    std::shared_ptr<udps::Pipe> raw_pipe() const;
    // The active device's sensor; error::NotSupported with `message` when it
    // has none (also after a lost connection).
    cam::ICMOS& sensor(const char* message);
    // -11 unless the active device is idle.
    bool idle();

    std::shared_ptr<Log_::Logger> logger_;
    // The raw event pipe: the byte pipe a client reads and the id of the
    // event-stream pipe that feeds it. raw_pipe_mutex_ serialises opening and
    // closing; readers and the connection-loss path load the pointer
    // atomically.
    std::shared_ptr<udps::Pipe> raw_pipe_;
    int raw_pipe_id_ = -10;
    // Set when the device is being closed; guarded by raw_pipe_mutex_.
    bool reads_aborted_ = false;
    std::mutex raw_pipe_mutex_;
    vocabulary::DLDCommonData common_;
    std::unique_ptr<IConfiguration> configuration_;
    device::BadDLD placeholder_;
    std::shared_ptr<iIntensityCalibration> intensity_calibration_;
    std::unique_ptr<iDevicePropSource> property_source_;
    std::atomic<device::iDLD*> active_{nullptr};
    std::unique_ptr<udps::BufferPipeList> pipe_list_;
    std::unique_ptr<iDeviceObject> device_;
};

} // namespace api
