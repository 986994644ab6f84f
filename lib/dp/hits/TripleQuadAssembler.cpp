/*
 * Collects line-end times under one shared tag and reports an event once the first three quads
 * pass the windows and agree. add() stores a hit and, when the required mask bits are set, lets
 * quads_agree() measure the groups before it averages them. A set that fails keeps its times and
 * mask, so the next hit with the same tag replaces one time and tests again.
 */
#include "dp/hits/TripleQuadAssembler.h"

#include <cstdlib>

namespace dp {

namespace {

// Widened to 64 bits, because the distance between two int32_t values can exceed their range.
int64_t spread(int32_t reference, int32_t a, int32_t b) {
    return std::llabs(int64_t{reference} - a) + std::llabs(int64_t{reference} - b);
}

} // namespace

TripleQuadAssembler::TripleQuadAssembler(const vocabulary::DldWindow& window, QuadResult& result, bool four_groups)
    : window_(window), result_(result), four_groups_(four_groups), required_(four_groups ? 0xFFFFu : 0x0FFFu) {}

bool TripleQuadAssembler::add(uint32_t channel, uint64_t time, uint64_t tag) {
    const unsigned n = channel & 15u;
    // Channel 6, for example, is time 2 of group 1.
    groups_[n >> 2].t[n & 3u] = time;
    if (groups_[n >> 2].tag == tag) {
        mask_ |= 1u << n;
    } else {
        // The groups share one tag, so a different one restarts the mask; older times stay but do
        // not count until overwritten.
        for (QuadGroup& group : groups_) group.tag = tag;
        mask_ = 1u << n;
    }
    if ((mask_ & required_) != required_ || !quads_agree()) return false;

    const QuadGroup& a = groups_[0];
    const QuadGroup& b = groups_[1];
    const QuadGroup& c = groups_[2];
    result_.dif1 = static_cast<int32_t>((int64_t{a.dif1} + b.dif1 + c.dif1) / 3);
    result_.dif2 = static_cast<int32_t>((int64_t{a.dif2} + b.dif2 + c.dif2) / 3);
    result_.sumdif = static_cast<int32_t>((int64_t{a.sumdif} + b.sumdif + c.sumdif) / 3);
    if (four_groups_) {
        // The fourth group is the time source; it is not window-tested.
        groups_[3].measure();
        result_.sum = groups_[3].sum;
    } else {
        result_.sum = (a.sum + b.sum + c.sum) / 3;
    }
    mask_ = 0;
    return true;
}

bool TripleQuadAssembler::quads_agree() {
    // All three are measured, so that their sum differences are current
    // even when one fails.
    bool measurable = true;
    for (unsigned g = 0; g < 3; ++g) measurable = groups_[g].measure() && measurable;
    if (!measurable) return false;
    for (unsigned g = 0; g < 3; ++g) {
        const QuadGroup& group = groups_[g];
        if (!dif1_in_window(window_, group.dif1) || !dif2_in_window(window_, group.dif2) ||
            !sumdif_in_window(window_, group.sumdif))
            return false;
    }
    const QuadGroup& a = groups_[0];
    const QuadGroup& b = groups_[1];
    const QuadGroup& c = groups_[2];
    if (spread(a.dif1, b.dif1, c.dif1) >= kMaxDifSpread) return false;
    if (spread(a.dif2, b.dif2, c.dif2) >= kMaxDifSpread) return false;
    const uint64_t sum_ab = absolute_difference(a.sum, b.sum);
    const uint64_t sum_ac = absolute_difference(a.sum, c.sum);
    // The first test keeps the unsigned subtraction from wrapping: distances of 1200 and 799 pass,
    // 1200 and 800 do not.
    return sum_ab < kMaxSumSpread && sum_ac < kMaxSumSpread - sum_ab;
}

std::vector<int32_t> TripleQuadAssembler::group_sum_differences() const {
    std::vector<int32_t> values;
    for (unsigned g = 0; g < group_count(); ++g) values.push_back(groups_[g].sumdif);
    return values;
}

} // namespace dp
