#pragma once

#include <cstdint>

#include "device/DeviceParams.h"

namespace dp {

// The timing of the device's stream as the device has it set up: what the
// chain of data processing one and data processing zero both take from it,
// filled in one place (stream_timing).
struct StreamTiming {
    // The device's current start period in time bins, or the start-counter
    // unit when it has none.
    uint64_t start_period = kStartCounterUnit;
    // The device's current TDC modulo; 0: none.
    uint64_t modulo = 0;
    // TDC:SoftTimeBinning as a right shift of the time.
    unsigned time_binning_shift = 0;
    bool extended_time_range = false; // TDC:ExtendedTimeRange
};

inline StreamTiming stream_timing(const TdcParams& tdc) {
    StreamTiming t;
    t.start_period = tdc.current_start_period != 0 ? tdc.current_start_period : kStartCounterUnit;
    t.modulo = tdc.current_modulo;
    t.time_binning_shift = tdc.soft_time_binning_exp > 0 ? static_cast<unsigned>(tdc.soft_time_binning_exp) : 0u;
    t.extended_time_range = tdc.extended_time_range;
    return t;
}

} // namespace dp
