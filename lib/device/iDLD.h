#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zkTDC1.h"
#include "cam/ICMOS.h"

namespace device {

class CI2C;
class iConnectionLostListener;

// The device as the device facade sees it: implemented by the device object
// and, once the connection to the detector is lost, by the placeholder
// device. The facade forwards most exports to one of these operations.
//
// Results: an int result is 0 on success unless noted, else a negative
// library code; any operation may also raise an `Exception`, which the export
// turns into its code.
//
// Output pointers come straight from the client in many exports; an output
// that is null is not written.
class iDLD {
public:
    iDLD() = default;
    iDLD(const iDLD&) = delete;
    iDLD& operator=(const iDLD&) = delete;
    virtual ~iDLD() = default;

    // Layout of the event words handed to clients; -10 while the device has
    // no output format (total bits 0).
    virtual int get_format(zk_tdc_format* format) = 0;

    // Two per-measurement values of the data processing: a progress counter
    // and the measurement state word.
    virtual void get_state_values(int* counter, int* state) = 0;

    // Stores the client's completion callback; it is called on the callback
    // thread with a reason (1-4) or -90 after a lost connection. Returns 0.
    virtual int set_complete_callback(void* priv, zk_complete_callback_t callback) = 0;

    // Starts a measurement of `milliseconds` (0 when the control thread took
    // the request).
    virtual int start_measure(uint32_t milliseconds) = 0;

    // Stops the running measurement as a user interrupt.
    virtual int interrupt() = 0;

    // Time bin size in nanoseconds.
    virtual int get_binsize(double* binsize) = 0;

    // 1 while no measurement runs, else 0.
    virtual int is_idle() = 0;

    // The device's 1024-byte statistics block.
    virtual statistics_t* get_common_block() = 0;

    // The FPGA's I2C master and the camera sensor driver; null when the
    // device has none (the facade then refuses its I2C and camera calls).
    virtual CI2C* get_i2c() = 0;
    virtual cam::ICMOS* get_cmos() = 0;

    // Writes the low byte of `value` to resistor `number` (0 or 1) of the
    // configured resistor entry `index`; -73 for an unknown entry.
    virtual int set_epot(unsigned index, unsigned number, unsigned value) = 0;

    // FLIM scanner set-up; `table` is null or the client's line-correction
    // table (pixels_per_line doubles, twice that for a both-way scan). The _ex
    // form takes the scan flags (bit 0 both-way scan, bit 1 XY swap), the
    // short form uses the stored ones. Non-zero on success.
    virtual int set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                                 const double* table) = 0;
    virtual int set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                                    const double* table, int flags) = 0;

    // Detector geometry: raw coordinate extent, region of interest (set_roi
    // returns non-zero on success) and hardware binning (after construction
    // held as shifts, log2 of the factors; set_hardware_binning stores the
    // record and gives the FPGA the low four bits per axis, -41 when refused).
    virtual int get_hardware_size(zk_dld_hardware_size_t* size) = 0;
    virtual int get_roi(zk_dld_roi_t* roi) = 0;
    virtual int set_roi(const zk_dld_roi_t& roi) = 0;
    virtual int get_hardware_binning(zk3du_t* binning) = 0;
    virtual int set_hardware_binning(const zk3du_t& binning) = 0;

    // Told when a device read fails; null removes it. Not owned.
    virtual void set_connection_lost_listener(iConnectionLostListener* listener) = 0;

    // Number of TDC channels.
    virtual int get_property2() = 0;

    // Per-channel time shifts; `shifts` must hold one value per channel
    // (-40 otherwise). `channel_masks`, when given, holds one byte per GPX
    // chip.
    virtual int set_corrections(const std::vector<int>& shifts, const std::vector<uint8_t>* channel_masks) = 0;
    virtual int get_corrections(std::vector<int>& shifts) = 0;
    virtual int set_common_shift(int shift) = 0;

    // Time modulo; -69 unless the device runs with an external GPX start.
    virtual int set_modulo(unsigned modulo) = 0;

    // Start period and modulo measured from the start frequency.
    virtual int get_auto_start_period(int* start_period, int* modulo) = 0;
    // Period of the time tag, from the tag frequency.
    virtual int get_tag_period(int* period) = 0;
    // Start period and modulo currently in use.
    virtual int get_modulo(unsigned* start_period, unsigned* modulo) = 0;

    // Measurement iterations; false when the device did not take the count.
    virtual bool set_iteration_number(uint16_t count) = 0;

    // Event buffer of the older single-device interface; `size` in 32-bit
    // words. 0, or -8 when the buffer leaves no room for events.
    virtual int set_output_buffer(void* buffer, int size) = 0;

    // Blob-position plug-in of the camera sensor, by name.
    virtual int set_blob(const std::string& name) = 0;
    virtual std::string get_blob() = 0;

    // Asks the data processing to clear its master-reset counters.
    virtual void zero_master_reset_counter() = 0;

    // Pulse-id word in the stream (flag) and its latency; -43 when refused.
    virtual int set_pulse_id(uint8_t to_stream, int latency) = 0;

    // The three FLIM counters (pixel marks, line marks, frames).
    virtual void flim_get_counters(zk_flim_counters_t* counters) = 0;

    // Simulated start generator: start count, period, delay, train count,
    // train period and start mask. set_* is false when the device refused a
    // value.
    virtual bool set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count,
                                      int train_period, int mask) = 0;
    virtual void get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                                      int* mask) = 0;
};

} // namespace device
