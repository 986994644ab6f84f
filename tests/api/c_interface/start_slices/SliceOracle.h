#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "HeardStart.h"

namespace start_slices {

// The long run: one start on a fresh device with the iterations of every
// start of the plan together. `complete` when it ended by itself; otherwise
// its last measurement, which the runner's interrupt may have cut, is left
// out, and nothing beyond the rest is compared.
struct LongRun {
    std::vector<Measurement> measurements;
    bool complete = false;
};

// How a start of the plan ended, for the oracle.
struct SliceStart {
    const HeardStart* heard = nullptr; // null: never made, or refused
    bool ended_by_itself = false;      // its first completion had reason 1
    unsigned count = 1;                // its iterations in effect
};

// Holds the starts of one device against the long run. A start that ended
// by itself continues the long run: its measurements (each kind of events in
// order, ticks, further start callbacks, statistics blocks) are the long
// run's next ones. The first start of the device begins at the long run's
// beginning. A start that was interrupted delivers the long run's next
// measurements as far as it got, its last one possibly cut short (a
// beginning of the long run's, statistics not compared). The start after
// an interrupted start begins at the long run's beginning, as on a fresh
// device, or, when the interrupted start's last measurement was whole (or
// it delivered none), after it, where that start left the stream at an end
// it still reached. Where the starts before went beyond the long run (or
// delivered more than the runner kept), the start is not compared. Of these
// readings the one with the fewest violations (then the most measurements
// that match) is reported. The events' master-reset counters are compared
// only up to the first interrupted start: they count the device's MasterRst
// signs across starts and are reset only on the device's request. One line
// a violation, naming the start.
std::vector<std::string> check_slices(const LongRun& long_run, const std::vector<SliceStart>& starts);

// A line telling where two measurements first differ.
std::string difference(const Measurement& got, const Measurement& expected, bool master_resets);

} // namespace start_slices
