#pragma once

#include "vocabulary/shared/FlimCounters.h"
#include "vocabulary/words/FlimScanSettings.h"

namespace dp {

// What the FLIM scan takes from its device, beyond the loop host.
class iFlimHost {
public:
    virtual ~iFlimHost() = default;
    // The scanner settings as a measurement starts with them (a copy, taken
    // under the device lock: once per StartMeasure, never per word).
    virtual vocabulary::FlimScanSettings flim_scan_settings() const = 0;
    // The counters a client reads through zk_flim_get_counters.
    virtual vocabulary::FlimCounters& flim_counters() = 0;
};

} // namespace dp
