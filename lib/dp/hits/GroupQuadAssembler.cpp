/*
 * Sorts hits into four groups of line ends and reports the first group, from 0 up, that is full
 * and passes its window. The shared mask_ tells which ends are in, while groups_ holds the times;
 * a later hit on the same end overwrites the earlier one.
 */
#include "dp/hits/GroupQuadAssembler.h"

namespace dp {

GroupQuadAssembler::GroupQuadAssembler(const std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount>& windows,
                                       QuadResult& result)
    : result_(result) {
    for (unsigned g = 0; g < kGroups; ++g) windows_[g] = windows[g];
}

bool GroupQuadAssembler::add(uint32_t channel, uint64_t time, uint64_t tag) {
    const unsigned n = channel & 15u;
    QuadGroup& group = groups_[n >> 2];
    group.t[n & 3u] = time;
    if (group.tag == tag) {
        mask_ |= 1u << n;
    } else {
        // A new start drops what every group has collected.
        group.tag = tag;
        mask_ = 1u << n;
    }

    for (unsigned g = 0; g < kGroups; ++g) {
        // Group 1 covers channels 4 to 7, so its bits are 0xF0; channel 6 sets bit 6 and fills its
        // t[2].
        const uint32_t bits = 15u << (4 * g);
        if ((mask_ & bits) != bits) continue;
        QuadGroup& candidate = groups_[g];
        // A group that fails keeps its hits.
        if (!candidate.measure() || !all_in_window(windows_[g], candidate.dif1, candidate.dif2, candidate.sumdif))
            continue;
        for (unsigned q = 0; q < 4; ++q) result_.t[q] = candidate.t[q];
        result_.dif1 = candidate.dif1;
        result_.dif2 = candidate.dif2;
        result_.sumdif = candidate.sumdif;
        result_.sum = candidate.sum;
        last_group_ = static_cast<int>(g);
        // The hits of this event are used up; the other groups go on collecting.
        mask_ &= ~bits;
        return true;
    }
    return false;
}

} // namespace dp
