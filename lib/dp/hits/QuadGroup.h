#pragma once

#include <cstdint>

#include "dp/hits/QuadResult.h"

namespace dp {

// The four line-end times of one quad of a multi-quad anode, with what
// follows from them.
struct QuadGroup {
    // Ends of one line further apart than this do not belong together.
    static constexpr uint64_t kMaxEndSpread = 0x7FFFFFFF;

    uint64_t t[4] = {0, 0, 0, 0};
    uint64_t tag = ~uint64_t{0};
    uint64_t sum = 0;
    int32_t dif1 = 0;
    int32_t dif2 = 0;
    int32_t sumdif = 0;

    // Computes the differences and the sum; false when an end pair is too far
    // apart to be measured on 32 bits.
    bool measure() {
        dif1 = low32_difference(t[0], t[1]);
        dif2 = low32_difference(t[2], t[3]);
        sumdif = low32_difference(t[0] + t[1], t[3] + t[2]);
        sum = t[0] + t[1] + t[2] + t[3];
        return absolute_difference(t[1], t[0]) <= kMaxEndSpread && absolute_difference(t[3], t[2]) <= kMaxEndSpread;
    }
};

} // namespace dp
