#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ClientRecorder.h"
#include "StartRunner.h"

namespace start_slices {

// One measurement as the client heard it, from its start callback to its
// end callback: its TDC events and its DLD events, each kind in order (the
// pipes hand each kind over in batches of its own, so the order between the
// kinds is not the client's to see), its millisecond ticks and further start
// callbacks counted, and its statistics blocks (as digests, and whole where
// the run kept them).
struct Measurement {
    std::vector<ClientRecorder::Note> tdc;
    std::vector<ClientRecorder::Note> dld;
    size_t ticks = 0;
    size_t starts_again = 0; // start callbacks while it was open (a processing may call one a subdevice)
    std::vector<uint64_t> statistics;
    std::vector<const statistics_t*> blocks; // null where not kept
    bool ended = false;
};

// Whether two measurements are the same; with `master_resets` false the
// events' master-reset counters are left aside (they count the device's
// MasterRst signs across starts, and only a request of the device resets
// them).
bool same_measurement(const Measurement& a, const Measurement& b, bool master_resets);

// Whether `part` is `whole` cut short: each kind of its events a beginning
// of the whole's, no more ticks and start callbacks, its statistics left
// aside (a cut measurement hands over the block as far as it got).
bool is_cut_from(const Measurement& part, const Measurement& whole, bool master_resets);

// Whether two notes are the same event.
bool same_note(const ClientRecorder::Note& a, const ClientRecorder::Note& b, bool master_resets);

// What the client heard of one start, from its mark to the next.
struct HeardStart {
    std::vector<Measurement> measurements;
    std::vector<int> reasons;      // of its completions
    size_t late = 0;               // callbacks after its first completion
    size_t outside_events = 0;     // events outside a measurement's start and end callbacks
    size_t outside_statistics = 0; // statistics blocks that belong to no measurement
    size_t ends_without_start = 0; // end callbacks where no measurement had started
    bool left_open = false;        // a measurement was open at its first completion
    ClientRecorder::Tally tally;   // every callback counted, kept or not
    bool truncated() const { return tally.dropped > 0; }
};

// The notes of segment `segment` (the start whose mark began it) of a run;
// its measurements point into the run's blocks.
HeardStart heard_in(const RunRecord& run, size_t segment);

} // namespace start_slices
