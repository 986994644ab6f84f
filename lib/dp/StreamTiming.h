#pragma once

#include <cstdint>

#include "vocabulary/words/TimeBase.h"

namespace dp {

// The timing of the device's stream as the device has it set up: what the
// chain of data processing one and data processing zero both take from it,
// filled in one place (processing_settings).
struct StreamTiming {
    // The device's current start period in time bins, or the start-counter
    // unit when it has none.
    uint64_t start_period = vocabulary::kStartCounterUnit;
    // The device's current TDC modulo; 0: none.
    uint64_t modulo = 0;
    // TDC:SoftTimeBinning as a right shift of the time.
    unsigned time_binning_shift = 0;
    bool extended_time_range = false; // TDC:ExtendedTimeRange
};

} // namespace dp
