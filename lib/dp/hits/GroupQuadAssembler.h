#pragma once

#include <array>
#include <cstdint>

#include "dp/hits/QuadGroup.h"
#include "dp/hits/QuadResult.h"
#include "vocabulary/words/DelayLineRecords.h"
#include "vocabulary/words/DetectorKinds.h"

namespace dp {

// Assembles events of four independent anodes (a quadrant detector): channel
// n is line end n & 3 of group (n >> 2) & 3, each group with its own window.
// All groups share one start-counter tag: a hit with a new tag starts over
// in every group.
//
// add() runs per hit on the processing thread: it takes no lock and
// allocates nothing.
class GroupQuadAssembler {
public:
    // Keeps copies of windows 0 to 3. `result` must outlive the assembler.
    GroupQuadAssembler(const std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount>& windows,
                       QuadResult& result);

    // One hit (only the low four bits of the channel count); true when a
    // group completed an event into the result (t, dif1, dif2, sumdif, sum).
    bool add(uint32_t channel, uint64_t time, uint64_t tag);

    // The group of the latest event (0 before the first).
    int last_group() const { return last_group_; }

    // Forgets every collected hit.
    void reset_mask() { mask_ = 0; }

private:
    static constexpr unsigned kGroups = 4;

    std::array<vocabulary::DldWindow, kGroups> windows_;
    QuadResult& result_;
    std::array<QuadGroup, kGroups> groups_{};
    uint32_t mask_ = 0; // bit n: channel n is in
    int last_group_ = 0;
};

} // namespace dp
