#pragma once

#include <cstddef>

#include "dp/loops/iLoopHost.h"
#include "dp/transform/iPositionTransformation.h"
#include "dp/zero/ZeroSettings.h"
#include "dp/zero/flim/iFlimHost.h"
#include "vocabulary/shared/TotCorrectionTable.h"

namespace dp {

// The device as data processing zero and 2 see it, beyond what every older
// loop takes: with what its FLIM scan takes.
class iZeroHost : public iLoopHost, public iFlimHost {
public:
    virtual ZeroSettings zero_settings() const = 0;
    virtual const vocabulary::TotCorrectionTable& tot_table() const = 0;
    virtual iPositionTransformation& transformation() = 0;
    // Zeroes `length` bytes at `counters` when the client asked for the
    // master-reset counters to be cleared since the last call.
    virtual void apply_zero_master_reset(void* counters, size_t length) = 0;
    // A RAM block arrived broken: sets the device's RAM-error flag and
    // sounds the error tone.
    virtual void report_broken_ram_block() = 0;
};

} // namespace dp
