#pragma once

#include <cstdint>
#include <memory>

#include "device/DeviceParams.h"
#include "dp/iProcessingLoop.h"
#include "dp/loops/DldEventPlacement.h"

class iTransformation;

namespace dp {

class iLoopHost;

// What the 2DDLDHR loop takes of the device's delay-line set-up. The block
// and the transformation belong to the device and outlive the loop.
class iDelayLineSource {
public:
    virtual ~iDelayLineSource() = default;
    // The DLD configuration block, which the transformation reads per event.
    virtual const DldParams& dld_params() const = 0;
    virtual iTransformation& transformation() = 0;
    virtual DldEventPlacement event_placement() const = 0;
};

// The processing loop of a 2DDLDHR detector: three redundant quads (channels
// 0 to 11) and an optional time-source group (12 to 15). Every raw hit goes
// to the pipes as a TDC event; the hits are also assembled into DLD events.
// Set up (settings, word width) here, while the device still waits for the
// activation report. `wide_words`: the input stream carries 64-bit words,
// else 32-bit ones.
std::unique_ptr<iProcessingLoop> make_2ddldhr_loop(iLoopHost& host, iDelayLineSource& delay_line, bool wide_words);

} // namespace dp
