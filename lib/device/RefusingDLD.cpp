/*
 * Answers the iDLD interface without doing any work: no call here reaches hardware, stores an
 * argument or changes the object. The one piece of state is code_, fixed at construction, which
 * the int operations hand back as their result. Operations whose return type cannot carry that
 * code fall back to false, null, an empty string or zeroed outputs.
 */
#include "device/RefusingDLD.h"

#include <initializer_list>

namespace device {

namespace {

// Skips a null target, so a caller may pass null for any read-out it does not need.
void put_zero(int* out) {
    if (out) *out = 0;
}

} // namespace

int RefusingDLD::get_format(zk_tdc_format*) { return code_; }

// With no return value to carry code_, zeros are the whole answer.
void RefusingDLD::get_state_values(int* counter, int* state) {
    put_zero(counter);
    put_zero(state);
}

int RefusingDLD::set_complete_callback(void*, zk_complete_callback_t) { return code_; }

int RefusingDLD::start_measure(uint32_t) { return code_; }

int RefusingDLD::interrupt() { return code_; }

int RefusingDLD::get_binsize(double*) { return code_; }

// Returns code_ like the other int operations, so the result is the refusal and says nothing about
// a running measurement.
int RefusingDLD::is_idle() { return code_; }

// Null is the refusal for the pointer getters, so callers must test the result before using it.
statistics_t* RefusingDLD::get_common_block() { return nullptr; }

CI2C* RefusingDLD::get_i2c() { return nullptr; }

cam::ICMOS* RefusingDLD::get_cmos() { return nullptr; }

int RefusingDLD::set_epot(unsigned, unsigned, unsigned) { return code_; }

int RefusingDLD::set_flim_scanner(uint16_t, uint16_t, uint16_t, int, int, const double*) { return code_; }

int RefusingDLD::set_flim_scanner_ex(uint16_t, uint16_t, uint16_t, int, int, const double*, int) { return code_; }

int RefusingDLD::get_hardware_size(zk_dld_hardware_size_t*) { return code_; }

int RefusingDLD::get_roi(zk_dld_roi_t*) { return code_; }

int RefusingDLD::set_roi(const zk_dld_roi_t&) { return code_; }

int RefusingDLD::get_hardware_binning(zk3du_t*) { return code_; }

int RefusingDLD::set_hardware_binning(const zk3du_t&) { return code_; }

// The listener is dropped, not kept, so it is never called from here.
void RefusingDLD::set_connection_lost_listener(iConnectionLostListener*) {}

int RefusingDLD::get_property2() { return code_; }

int RefusingDLD::set_corrections(const std::vector<int>&, const std::vector<uint8_t>*) { return code_; }

int RefusingDLD::get_corrections(std::vector<int>&) { return code_; }

int RefusingDLD::set_common_shift(int) { return code_; }

int RefusingDLD::set_modulo(unsigned) { return code_; }

int RefusingDLD::get_auto_start_period(int*, int*) { return code_; }

int RefusingDLD::get_tag_period(int*) { return code_; }

int RefusingDLD::get_modulo(unsigned*, unsigned*) { return code_; }

bool RefusingDLD::set_iteration_number(uint16_t) { return false; }

int RefusingDLD::set_output_buffer(void*, int) { return code_; }

int RefusingDLD::set_blob(const std::string&) { return code_; }

std::string RefusingDLD::get_blob() { return {}; }

void RefusingDLD::zero_master_reset_counter() {}

int RefusingDLD::set_pulse_id(uint8_t, int) { return code_; }

void RefusingDLD::flim_get_counters(zk_flim_counters_t* counters) {
    // Value-initialisation zeroes the whole record, including fields added to it later.
    if (counters) *counters = zk_flim_counters_t{};
}

bool RefusingDLD::set_start_sim_params(unsigned, unsigned, unsigned, int, int, int) { return false; }

void RefusingDLD::get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                                       int* mask) {
    // The list holds copies of the six pointers, and each is checked for null on its own.
    for (int* out : {count, period, delay, train_count, train_period, mask}) put_zero(out);
}

} // namespace device
