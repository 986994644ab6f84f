/*
 * Stands in for a whole device facade when the code under test is the layer that calls it. Nearly
 * all operations go through hit(), which adds the operation's name to a list and then lets a
 * replaceable function choose the result or raise. A few also keep their arguments, for tests that
 * check how values were converted on the way in. No override writes through a pointer it is given,
 * so the caller's outputs keep whatever they held before.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/iFacade.h"

// Facade that records the operations it is asked for. `on_call` decides what
// each returns (and may raise); by default every operation returns 0.
class FakeFacade : public api::iSuperFacade {
public:
    // Operation names in call order. Most match the method's own name; the raw event pipe and the
    // two cam_get_properties overloads use names that tell their variants apart.
    std::vector<std::string> calls;
    // Receives the name just recorded, so one function can treat operations differently, for
    // example fail "pipe_close" and let the rest succeed. It must not be left empty, since hit()
    // calls it without a test.
    std::function<int(const std::string&)> on_call = [](const std::string&) { return 0; };
    // Returned by get_blob, just as config_value is by config_get_key; these two operations hand
    // back text, so the number from on_call has no way out through them.
    std::string blob_name = "trel30";
    std::string config_value = "value";
    // Runs first in the destructor, while the other members are still usable. What it captures
    // must still exist when the owner lets the facade go, which may happen on another thread.
    std::function<void()> on_destroy;

    ~FakeFacade() override {
        if (on_destroy) on_destroy();
    }

    // The name is recorded before on_call runs, so an operation that raises still appears in the
    // list.
    int hit(const char* name) {
        calls.emplace_back(name);
        return on_call(name);
    }

    int get_format(zk_tdc_format*) override { return hit("get_format"); }
    int set_complete_callback(void*, zk_complete_callback_t) override { return hit("set_complete_callback"); }
    int start_measure(unsigned) override { return hit("start_measure"); }
    int interrupt() override { return hit("interrupt"); }
    int get_binsize(double*) override { return hit("get_binsize"); }
    int get_status(int*) override { return hit("get_status"); }
    int twi_write(uint8_t, const void*, size_t, int) override { return hit("twi_write"); }
    int twi_read(uint8_t, void*, size_t, int) override { return hit("twi_read"); }
    int twi_set_epot(unsigned, unsigned, uint8_t) override { return hit("twi_set_epot"); }
    int pipe_open(int, void*) override { return hit("pipe_open"); }
    int pipe_close(int) override { return hit("pipe_close"); }
    int pipe_read(int, void**, unsigned) override { return hit("pipe_read"); }
    int set_flim_scanner(uint16_t, uint16_t, uint16_t, int, int, void*) override { return hit("set_flim_scanner"); }
    int set_flim_scanner_ex(uint16_t, uint16_t, uint16_t, int, int, void*, int) override {
        return hit("set_flim_scanner_ex");
    }
    int set_corrections(unsigned, const int*, uint64_t) override { return hit("set_corrections"); }
    int get_corrections(int*, int*) override { return hit("get_corrections"); }
    int set_common_shift(int) override { return hit("set_common_shift"); }
    int set_modulo(unsigned) override { return hit("set_modulo"); }
    int get_modulo(unsigned*) override { return hit("get_modulo"); }
    int set_logger(const zk_logger*) override { return hit("set_logger"); }
    // Opening and closing share this one operation, with size 0 meaning close. The recorded name
    // shows which was meant: size 64 gives "tdc_pipe_open", size 0 gives "tdc_pipe_close".
    int tdc_pipe_open(size_t size, const zk_tdc_pipe_fill_level_cb_t*, const zk_tdc_pipe_overflow_cb_t*) override {
        return hit(size ? "tdc_pipe_open" : "tdc_pipe_close");
    }
    int tdc_pipe_read(void*, size_t, unsigned) override { return hit("tdc_pipe_read"); }
    // The result of hit() is dropped, but an exception from on_call still gets through, so
    // failures can be tested here as well. The key and the default text are ignored.
    std::string config_get_key(const char*, const char*) override {
        hit("config_get_key");
        return config_value;
    }
    int get_device_properties5(int*) override { return hit("get_device_properties5"); }
    int get_device_properties4(zk_auto_start_period_t*) override { return hit("get_device_properties4"); }
    int get_device_properties3(zk_event_record_sizes_t*) override { return hit("get_device_properties3"); }
    int get_device_properties2(int*) override { return hit("get_device_properties2"); }
    int get_device_properties1(zk_dld_properties_t*) override { return hit("get_device_properties1"); }
    int set_iteration_number(unsigned) override { return hit("set_iteration_number"); }
    int set_cmos_and_smoother_params(const zk_CmosSmootherParameters&) override {
        return hit("set_cmos_and_smoother_params");
    }
    int set_blob_parameters(const zk_BlobParameters&) override { return hit("set_blob_parameters"); }
    int get_cmos_and_smoother_params(zk_CmosSmootherParameters*) override {
        return hit("get_cmos_and_smoother_params");
    }
    int get_blob_parameters(zk_BlobParameters*) override { return hit("get_blob_parameters"); }
    int set_blob(const std::string&) override { return hit("set_blob"); }
    // As with config_get_key, on_call can make this raise but cannot change the text.
    std::string get_blob() override {
        hit("get_blob");
        return blob_name;
    }
    int zero_master_reset_counter() override { return hit("zero_master_reset_counter"); }
    int flim_get_counters(zk_flim_counters_t*) override { return hit("flim_get_counters"); }
    int get_intens_cal_f(float*, size_t, size_t*, int*) override { return hit("get_intens_cal_f"); }

    int get_device_interface(uint64_t*, void**) override { return hit("get_device_interface"); }
    int get_next_data(void*, size_t, int) override { return hit("get_next_data"); }
    // The parameters are copied before hit(), so they can be inspected even when on_call raises or
    // returns a failure.
    int open_histo_pipe_ext(const udps::LegacyHistoParamsExt& params) override {
        last_histo_ext = params;
        return hit("open_histo_pipe_ext");
    }
    int open_histo_pipe(const udps::LegacyHistoParams& params) override {
        last_histo = params;
        return hit("open_histo_pipe");
    }
    // Keeps the size in bytes as it arrived, after any scaling by the caller. Nothing is allocated
    // and the pointer is not set, so a test must not use the buffer.
    int alloc_buffer(void**, size_t bytes) override {
        last_alloc_bytes = bytes;
        return hit("alloc_buffer");
    }
    int get_events_count(void*) override { return hit("get_events_count"); }
    int get_statistics(statistics_t*) override { return hit("get_statistics"); }

    int get_hardware_size(zk_dld_hardware_size_t*) override { return hit("get_hardware_size"); }
    int get_roi(zk_dld_roi_t*) override { return hit("get_roi"); }
    int set_roi(const zk_dld_roi_t&) override { return hit("set_roi"); }
    int get_hardware_binning(zk3du_t*) override { return hit("get_hardware_binning"); }
    int set_hardware_binning(const zk3du_t&) override { return hit("set_hardware_binning"); }

    int set_start_sim_params(unsigned, unsigned, unsigned, int, int, int) override {
        return hit("set_start_sim_params");
    }
    int get_start_sim_params(int*, int*, int*, int*, int*, int*) override { return hit("get_start_sim_params"); }

    int cam_set_roi(unsigned, unsigned, unsigned, unsigned) override { return hit("cam_set_roi"); }
    int cam_get_roi(int*, int*, int*, int*) override { return hit("cam_get_roi"); }
    int cam_get_supported_features(int*) override { return hit("cam_get_supported_features"); }
    int cam_set_exposure(unsigned, unsigned) override { return hit("cam_set_exposure"); }
    int cam_get_maxsize(int*, int*) override { return hit("cam_get_maxsize"); }
    int cam_get_temperatures(double*, double*) override { return hit("cam_get_temperatures"); }
    int cam_set_fanspeed(int) override { return hit("cam_set_fanspeed"); }
    // The overloads share a name, so the record adds a digit: the form with one output is listed
    // with 2, the form with three outputs with 1.
    int cam_get_properties(int*) override { return hit("cam_get_properties2"); }
    int cam_get_properties(int*, int*, int*) override { return hit("cam_get_properties1"); }
    int cam_set_parameter(const char*, const char*) override { return hit("cam_set_parameter"); }
    int cam_get_parameter(const char*, char*, size_t*) override { return hit("cam_get_parameter"); }

    // Not recorded among the calls: the registry makes it on every deinit.
    void abort_reads() override {}
    // Fixed at false, so callers see a thread that is not in the middle of a delivery.
    bool delivering_on_this_thread() const override { return false; }

    // Zeroed until the matching open call is made, so zeros here can also mean that the other form
    // was used.
    udps::LegacyHistoParams last_histo{};
    udps::LegacyHistoParamsExt last_histo_ext{};
    size_t last_alloc_bytes = 0;
};
