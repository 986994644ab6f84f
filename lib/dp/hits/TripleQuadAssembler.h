#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dp/hits/QuadGroup.h"
#include "dp/hits/QuadResult.h"
#include "vocabulary/words/DelayLineRecords.h"

namespace dp {

// Assembles events of one anode read out by three quads (channels 0 to 11)
// that measure the same particle, and optionally a fourth group (channels 12
// to 15) that gives the event's time sum. The three measurements must agree
// closely; the event is their mean.
//
// add() runs per hit on the processing thread: it takes no lock and
// allocates nothing.
class TripleQuadAssembler {
public:
    // Agreement limits of the three quads: summed distances of quads 1 and 2
    // from quad 0.
    static constexpr int64_t kMaxDifSpread = 1000;
    static constexpr uint64_t kMaxSumSpread = 2000;

    // Keeps a copy of `window`. `result` must outlive the assembler.
    TripleQuadAssembler(const vocabulary::DldWindow& window, QuadResult& result, bool four_groups);

    // One hit (only the low four bits of the channel count); true when the
    // quads completed an event into the result (dif1, dif2, sumdif, sum).
    bool add(uint32_t channel, uint64_t time, uint64_t tag);

    // The time-sum differences of the groups as last computed: 3, or 4 with
    // the fourth group.
    std::vector<int32_t> group_sum_differences() const;
    unsigned group_count() const { return four_groups_ ? 4u : 3u; }
    int32_t group_sum_difference(unsigned group) const { return group < 4 ? groups_[group].sumdif : 0; }

private:
    bool quads_agree();

    const vocabulary::DldWindow window_;
    QuadResult& result_;
    const bool four_groups_;
    const uint32_t required_;
    std::array<QuadGroup, 4> groups_{};
    uint32_t mask_ = 0;
};

} // namespace dp
