#pragma once

#include "device/iDLD.h"

namespace device {

// A device that takes no operation: the base of stand-ins for a device that
// cannot act, which then state only the operations they answer otherwise.
//
// Every int operation answers the code given at construction and writes
// nothing to its outputs; a bool operation answers false, a pointer null, a
// text empty. Void read-outs have no way to refuse, so their records read
// as zeros; void commands do nothing.
class RefusingDLD : public iDLD {
public:
    int get_format(zk_tdc_format* format) override;
    void get_state_values(int* counter, int* state) override;
    int set_complete_callback(void* priv, zk_complete_callback_t callback) override;
    int start_measure(uint32_t milliseconds) override;
    int interrupt() override;
    int get_binsize(double* binsize) override;
    int is_idle() override;
    statistics_t* get_common_block() override;
    CI2C* get_i2c() override;
    cam::ICMOS* get_cmos() override;
    int set_epot(unsigned index, unsigned number, unsigned value) override;
    int set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                         const double* table) override;
    int set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                            const double* table, int flags) override;
    int get_hardware_size(zk_dld_hardware_size_t* size) override;
    int get_roi(zk_dld_roi_t* roi) override;
    int set_roi(const zk_dld_roi_t& roi) override;
    int get_hardware_binning(zk3du_t* binning) override;
    int set_hardware_binning(const zk3du_t& binning) override;
    void set_connection_lost_listener(iConnectionLostListener* listener) override;
    int get_property2() override;
    int set_corrections(const std::vector<int>& shifts, const std::vector<uint8_t>* channel_masks) override;
    int get_corrections(std::vector<int>& shifts) override;
    int set_common_shift(int shift) override;
    int set_modulo(unsigned modulo) override;
    int get_auto_start_period(int* start_period, int* modulo) override;
    int get_tag_period(int* period) override;
    int get_modulo(unsigned* start_period, unsigned* modulo) override;
    bool set_iteration_number(uint16_t count) override;
    int set_output_buffer(void* buffer, int size) override;
    int set_blob(const std::string& name) override;
    std::string get_blob() override;
    void zero_master_reset_counter() override;
    int set_pulse_id(uint8_t to_stream, int latency) override;
    void flim_get_counters(zk_flim_counters_t* counters) override;
    bool set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count, int train_period,
                              int mask) override;
    void get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                              int* mask) override;

protected:
    explicit RefusingDLD(int code) : code_(code) {}

private:
    const int code_;
};

} // namespace device
