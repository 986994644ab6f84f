#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "udps/LegacyHistoParams.h"
#include "zkTDC1.h"

// The interfaces through which the exported functions reach an open device.
// Every operation returns 0 or a non-negative value on success and a negative
// library code on failure, and may raise an `Exception` that the calling
// export turns into its code.

class iFacade {
public:
    virtual ~iFacade() = default;
    virtual int get_format(zk_tdc_format* format) = 0;
    virtual int set_complete_callback(void* priv, zk_complete_callback_t callback) = 0;
    virtual int start_measure(unsigned milliseconds) = 0;
    virtual int interrupt() = 0;
    virtual int get_binsize(double* binsize) = 0;
    virtual int get_status(int* status) = 0;
    virtual int twi_write(uint8_t address, const void* data, size_t length, int stop) = 0;
    virtual int twi_read(uint8_t address, void* buffer, size_t length, int stop) = 0;
    virtual int twi_set_epot(unsigned index, unsigned value, uint8_t flag) = 0;
    virtual int pipe_open(int pipe_type, void* params) = 0;
    virtual int pipe_close(int pipe_id) = 0;
    virtual int pipe_read(int pipe_id, void** buffer, unsigned timeout_ms) = 0;
    virtual int set_flim_scanner(uint16_t a, uint16_t b, uint16_t c, int d, int e, void* f) = 0;
    virtual int set_flim_scanner_ex(uint16_t a, uint16_t b, uint16_t c, int d, int e, void* f, int g) = 0;
    virtual int set_corrections(unsigned count, const int* values, uint64_t flags) = 0;
    virtual int get_corrections(int* count, int* values) = 0;
    virtual int set_common_shift(int shift) = 0;
    virtual int set_modulo(unsigned modulo) = 0;
    virtual int get_modulo(unsigned* modulo) = 0;
    virtual int set_logger(const zk_logger* logger) = 0;
    virtual int tdc_pipe_open(size_t size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                              const zk_tdc_pipe_overflow_cb_t* overflow) = 0;
    virtual int tdc_pipe_read(void* buffer, size_t size, unsigned timeout_ms) = 0;
    virtual std::string config_get_key(const char* key, const char* default_value) = 0;
    virtual int get_device_properties5(int* tag_period) = 0;
    virtual int get_device_properties4(zk_auto_start_period_t* period) = 0;
    virtual int get_device_properties3(zk_event_record_sizes_t* sizes) = 0;
    virtual int get_device_properties2(int* channel_count) = 0;
    virtual int get_device_properties1(zk_dld_properties_t* properties) = 0;
    virtual int set_iteration_number(unsigned count) = 0;
    virtual int set_cmos_and_smoother_params(const zk_CmosSmootherParameters& params) = 0;
    virtual int set_blob_parameters(const zk_BlobParameters& params) = 0;
    virtual int get_cmos_and_smoother_params(zk_CmosSmootherParameters* params) = 0;
    virtual int get_blob_parameters(zk_BlobParameters* params) = 0;
    virtual int set_blob(const std::string& name) = 0;
    virtual std::string get_blob() = 0;
    virtual int zero_master_reset_counter() = 0;
    virtual int flim_get_counters(zk_flim_counters_t* counters) = 0;
    virtual int get_intens_cal_f(float* buffer, size_t buffer_bytes, size_t* total_bytes, int* width) = 0;
};

// The older buffer interface.
class iFacade_apiv1_support {
public:
    virtual ~iFacade_apiv1_support() = default;
    virtual int get_device_interface(uint64_t* flag, void** device) = 0;
    virtual int get_next_data(void* buffer, size_t bytes, int timeout_ms) = 0;
    virtual int open_histo_pipe_ext(const udps::LegacyHistoParamsExt& params) = 0;
    virtual int open_histo_pipe(const udps::LegacyHistoParams& params) = 0;
    virtual int alloc_buffer(void** address, size_t bytes) = 0;
    virtual int get_events_count(void* count) = 0;
    virtual int get_statistics(statistics_t* statistics) = 0;
};

class iFacade_dld_support {
public:
    virtual ~iFacade_dld_support() = default;
    virtual int get_hardware_size(zk_dld_hardware_size_t* size) = 0;
    virtual int get_roi(zk_dld_roi_t* roi) = 0;
    virtual int set_roi(const zk_dld_roi_t& roi) = 0;
    virtual int get_hardware_binning(zk3du_t* binning) = 0;
    virtual int set_hardware_binning(const zk3du_t& binning) = 0;
};

class iFacade_start_sim_support {
public:
    virtual ~iFacade_start_sim_support() = default;
    virtual int set_start_sim_params(unsigned a, unsigned b, unsigned c, int d, int e, int f) = 0;
    virtual int get_start_sim_params(int* a, int* b, int* c, int* d, int* e, int* f) = 0;
};

class iFacade_cam_support {
public:
    virtual ~iFacade_cam_support() = default;
    virtual int cam_set_roi(unsigned xmin, unsigned xmax, unsigned ymin, unsigned ymax) = 0;
    virtual int cam_get_roi(int* xmin, int* xmax, int* ymin, int* ymax) = 0;
    virtual int cam_get_supported_features(int* features) = 0;
    virtual int cam_set_exposure(unsigned exposure, unsigned frames) = 0;
    virtual int cam_get_maxsize(int* width, int* height) = 0;
    virtual int cam_get_temperatures(double* first, double* second) = 0;
    virtual int cam_set_fanspeed(int speed) = 0;
    virtual int cam_get_properties(int* flag) = 0;                           // type 2
    virtual int cam_get_properties(int* first, int* second, int* third) = 0; // type 1
    virtual int cam_set_parameter(const char* name, const char* value) = 0;
    virtual int cam_get_parameter(const char* name, char* buffer, size_t* length) = 0;
};

// What the registry owns for one open device.
class iSuperFacade : public iFacade,
                     public iFacade_apiv1_support,
                     public iFacade_dld_support,
                     public iFacade_start_sim_support,
                     public iFacade_cam_support {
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
