#pragma once

#include <cstdint>
#include <memory>

#include "dp/ProcessingSettings.h"
#include "dp/iProcessingLoop.h"
#include "dp/transform/iPositionTransformation.h"

namespace dp {

class iLoopHost;

// What the 2DDLDHR loop takes of the device's delay-line set-up. The
// transformation belongs to the device and outlives the loop.
class iDelayLineSource {
public:
    virtual ~iDelayLineSource() = default;
    // The delay line's settings as they stand: taken when the loop is set up
    // and again at every measurement start.
    virtual DelayLineSettings delay_line_settings() const = 0;
    virtual iPositionTransformation& transformation() = 0;
};

// The processing loop of a 2DDLDHR detector: three redundant quads (channels
// 0 to 11) and an optional time-source group (12 to 15). Every raw hit goes
// to the pipes as a TDC event; the hits are also assembled into DLD events.
// Set up (settings, word width) here, while the device still waits for the
// activation report. `wide_words`: the input stream carries 64-bit words,
// else 32-bit ones.
std::unique_ptr<iProcessingLoop> make_2ddldhr_loop(iLoopHost& host, iDelayLineSource& delay_line, bool wide_words);

} // namespace dp
