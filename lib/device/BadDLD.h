#pragma once

#include <array>

#include "device/RefusingDLD.h"

namespace device {

// Stands in for the device object once the connection to the detector is
// lost: no call reaches hardware, threads or pipes any more. Operations
// answer -90 as the refusing device does, except those below, which raise
// error::ConnectionLost so that the client learns of the loss and reopens
// the device.
//
// The start-simulation values are the only state: kept as given and handed
// back, all 0 until set. No lock: only client calls touch them.
class BadDLD final : public RefusingDLD {
public:
    BadDLD();

    int get_format(zk_tdc_format* format) override;
    void get_state_values(int* counter, int* state) override;
    int set_complete_callback(void* priv, zk_complete_callback_t callback) override;
    int start_measure(uint32_t milliseconds) override;
    int is_idle() override;
    statistics_t* get_common_block() override;
    int set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                         const double* table) override;
    int set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                            const double* table, int flags) override;
    int set_roi(const zk_dld_roi_t& roi) override;
    void set_connection_lost_listener(iConnectionLostListener* listener) override;
    int get_property2() override;
    int set_blob(const std::string& name) override;
    std::string get_blob() override;
    void zero_master_reset_counter() override;
    bool set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count, int train_period,
                              int mask) override;
    void get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                              int* mask) override;

private:
    // In the order of set_start_sim_params.
    std::array<int, 6> start_sim_{};
};

} // namespace device
