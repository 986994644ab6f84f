#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "udps/LegacyHistoParams.h"
#include "zkTDC1.h"

namespace api {

// The interfaces through which the exported functions reach an open device,
// one per area of the C interface. Parameters carry the names of the exports
// in zkTDC1.h, which says what they mean. Every operation returns 0 or a
// non-negative value on success and a negative library code on failure, and
// may raise an `Exception` that the calling export turns into its code.

// Measurement control, the device's description and settings, its detector
// geometry, its simulated start generator and its I2C bus.
class iFacadeDevice {
public:
    virtual ~iFacadeDevice() = default;

    // Measurement control.
    virtual int start_measure(unsigned milliseconds) = 0;
    virtual int interrupt() = 0;
    virtual int get_status(int* status) = 0;
    virtual int set_complete_callback(void* priv, zk_complete_callback_t callback) = 0;
    virtual int set_iteration_number(unsigned count) = 0;

    // Description. The device properties come one operation per type.
    virtual int get_format(zk_tdc_format* format) = 0;
    virtual int get_binsize(double* binsize) = 0;
    virtual int get_device_properties1(zk_dld_properties_t* properties) = 0;
    virtual int get_device_properties2(int* channel_count) = 0;
    virtual int get_device_properties3(zk_event_record_sizes_t* sizes) = 0;
    virtual int get_device_properties4(zk_auto_start_period_t* period) = 0;
    virtual int get_device_properties5(int* tag_period) = 0;
    virtual std::string config_get_key(const char* key, const char* default_value) = 0;
    virtual int get_intens_cal_f(float* buf, size_t buf_bytes, size_t* total_bytes, int* width) = 0;
    // The device object behind the facade, as the older interface handed it
    // out (flag 1).
    virtual int get_device_interface(uint64_t* flag, void** device) = 0;

    // Time settings and the FLIM scanner.
    virtual int get_corrections(int* count, int* values) = 0;
    virtual int set_corrections(unsigned count, const int* values, uint64_t channel_masks) = 0;
    virtual int set_common_shift(int shift) = 0;
    virtual int set_modulo(unsigned modulo) = 0;
    virtual int get_modulo(unsigned* modulo) = 0;
    virtual int set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                                 void* table) = 0;
    virtual int set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                                    void* table, int flags) = 0;

    // Simulated start generator.
    virtual int set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count,
                                     int train_period, int mask) = 0;
    virtual int get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                                     int* mask) = 0;

    // Delay-line detector geometry.
    virtual int get_hardware_size(zk_dld_hardware_size_t* size) = 0;
    virtual int get_roi(zk_dld_roi_t* roi) = 0;
    virtual int set_roi(const zk_dld_roi_t& roi) = 0;
    virtual int get_hardware_binning(zk3du_t* binning) = 0;
    virtual int set_hardware_binning(const zk3du_t& binning) = 0;

    // I2C bus (TWI).
    virtual int twi_write(uint8_t address, const void* buf, size_t length, int flags) = 0;
    virtual int twi_read(uint8_t address, void* buf, size_t length, int flags) = 0;
    virtual int twi_set_epot(unsigned index, unsigned number, uint8_t value) = 0;
};

// The pipes: those of zk_pipe_open2, the raw event pipe and the older
// single-device interface's histogram pipe, event word and event buffer.
class iFacadePipes {
public:
    virtual ~iFacadePipes() = default;

    virtual int pipe_open(int pipe_type, void* params) = 0;
    virtual int pipe_close(int pipe_id) = 0;
    virtual int pipe_read(int pipe_id, void** buffer, unsigned timeout_ms) = 0;

    // The raw event pipe; a size of 0 closes it.
    virtual int tdc_pipe_open(size_t size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                              const zk_tdc_pipe_overflow_cb_t* overflow) = 0;
    virtual int tdc_pipe_read(void* buf, size_t size, unsigned timeout_ms) = 0;

    // The older interface: its histogram pipe (read and closed as a pipe of
    // zk_pipe_open2), one word of the raw event pipe, and the library-owned
    // event buffer with the words and statistics it received.
    virtual int open_histo_pipe(const udps::LegacyHistoParams& params) = 0;
    virtual int open_histo_pipe_ext(const udps::LegacyHistoParamsExt& params) = 0;
    virtual int get_next_data(void* buffer, size_t bytes, int timeout_ms) = 0;
    virtual int alloc_buffer(void** buffer, size_t bytes) = 0;
    virtual int get_events_count(void* count) = 0;
    virtual int get_statistics(statistics_t* statistics) = 0;
};

// The camera sensor and its blob finder.
class iFacadeCamera {
public:
    virtual ~iFacadeCamera() = default;

    virtual int cam_set_roi(unsigned x_min, unsigned x_max, unsigned y_min, unsigned y_max) = 0;
    virtual int cam_get_roi(int* x_min, int* x_max, int* y_min, int* y_max) = 0;
    virtual int cam_get_supported_features(int* features) = 0;
    virtual int cam_set_exposure(unsigned exposure_us, unsigned frames) = 0;
    virtual int cam_get_maxsize(int* width, int* height) = 0;
    virtual int cam_get_temperatures(double* first, double* second) = 0;
    virtual int cam_set_fanspeed(int speed) = 0;
    // zk_tdc_cam_get_properties by type: ZK_CAM_PROPERTIES_FLAGS (three
    // flags) and ZK_CAM_PROPERTIES_FLAG2 (one).
    virtual int cam_get_properties(int* blob_support, int* upscaled_blob_support, int* third_flag) = 0;
    virtual int cam_get_properties(int* flag2) = 0;
    virtual int cam_set_parameter(const char* name, const char* value) = 0;
    virtual int cam_get_parameter(const char* name, char* buf, size_t* length) = 0;

    virtual int set_cmos_and_smoother_params(const zk_CmosSmootherParameters& params) = 0;
    virtual int get_cmos_and_smoother_params(zk_CmosSmootherParameters* params) = 0;
    virtual int set_blob_parameters(const zk_BlobParameters& params) = 0;
    virtual int get_blob_parameters(zk_BlobParameters* params) = 0;
    virtual int set_blob(const std::string& name) = 0;
    virtual std::string get_blob() = 0;
};

// Counters of the data processing and the library-wide logger.
class iFacadeDiagnostics {
public:
    virtual ~iFacadeDiagnostics() = default;

    virtual int flim_get_counters(zk_flim_counters_t* counters) = 0;
    virtual int zero_master_reset_counter() = 0;
    virtual int set_logger(const zk_logger* logger) = 0;
};

// What the registry owns for one open device.
class iSuperFacade : public iFacadeDevice, public iFacadePipes, public iFacadeCamera, public iFacadeDiagnostics {
public:
    ~iSuperFacade() override = default;
    // Called once the device's handle is freed, before the registry waits
    // for the calls still inside the facade: every read that waits on the
    // device returns at once as from a closed pipe, and so does every later
    // read.
    virtual void abort_reads() = 0;
    // True on a thread that is handing this device's data to a client
    // callback: closing the device there would wait for that thread itself.
    virtual bool delivering_on_this_thread() const = 0;
};

} // namespace api
