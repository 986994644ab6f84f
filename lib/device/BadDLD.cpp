/*
 * Answers for a device that is gone: the overrides throw error::ConnectionLost through raise_lost,
 * each with its own numbered text, and touch none of their arguments. The two start-simulation
 * methods are the exception: they only store and return the values in start_sim_ and so work
 * without a connection.
 */
#include "device/BadDLD.h"

#include "core/errors.h"

namespace device {

namespace {

// Being noreturn, it lets the overrides that have a result end in this call without a return
// statement.
[[noreturn]] void raise_lost(const char* message) { throw error::ConnectionLost(message); }

// Skips a null pointer, so a caller may ask get_start_sim_params for only some of the values.
void put(int* out, int value) {
    if (out) *out = value;
}

} // namespace

// The base class gets the connection-lost code, for the operations not overridden here.
BadDLD::BadDLD() : RefusingDLD(error::ConnectionLost::kCode) {}

int BadDLD::get_format(zk_tdc_format*) { raise_lost("BadDLD[16]: Connection lost"); }

void BadDLD::get_state_values(int*, int*) { raise_lost("BadDLD[21]: Connection lost"); }

int BadDLD::set_complete_callback(void*, zk_complete_callback_t) { raise_lost("BadDLD[26]: Connection lost"); }

int BadDLD::start_measure(uint32_t) { raise_lost("BadDLD[31]: Connection lost"); }

int BadDLD::is_idle() { raise_lost("BadDLD[46]: Connection lost"); }

statistics_t* BadDLD::get_common_block() { raise_lost("BadDLD[52]: Connection lost"); }

int BadDLD::set_flim_scanner(uint16_t, uint16_t, uint16_t, int, int, const double*) {
    raise_lost("BadDLD[75]: Connection to the device lost");
}

int BadDLD::set_flim_scanner_ex(uint16_t, uint16_t, uint16_t, int, int, const double*, int) {
    raise_lost("BadDLD[84]: Connection to the device lost");
}

int BadDLD::set_roi(const zk_dld_roi_t&) { raise_lost("BadDLD[99]: Connection to the device lost"); }

void BadDLD::set_connection_lost_listener(iConnectionLostListener*) { raise_lost("BadDLD[114]: Connection lost"); }

int BadDLD::get_property2() { raise_lost("BadDLD[119]: Connection lost"); }

int BadDLD::set_blob(const std::string&) { raise_lost("BadDLD[170]: Connection lost"); }

std::string BadDLD::get_blob() { raise_lost("BadDLD[174]: Connection lost"); }

void BadDLD::zero_master_reset_counter() { raise_lost("BadDLD[178]: Connection lost"); }

bool BadDLD::set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count, int train_period,
                                  int mask) {
    // The first three arrive unsigned but are handed back as ints; the bit
    // pattern is kept either way.
    start_sim_ = {
        static_cast<int>(count), static_cast<int>(period), static_cast<int>(delay), train_count, train_period, mask};
    // Storing needs no device and cannot fail, so the answer is true.
    return true;
}

// Before the first set_start_sim_params call the values read 0. A count of 4294967295 given there
// comes back as -1.
void BadDLD::get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                                  int* mask) {
    put(count, start_sim_[0]);
    put(period, start_sim_[1]);
    put(delay, start_sim_[2]);
    put(train_count, start_sim_[3]);
    put(train_period, start_sim_[4]);
    put(mask, start_sim_[5]);
}

} // namespace device
