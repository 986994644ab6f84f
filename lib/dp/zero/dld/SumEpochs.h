#pragma once

#include <cstdint>

namespace dp::zero {

// The epochs that extend the sums of 32-bit delay-line words past their
// width. Two counts are kept: the one of sums since the last wrap, and the
// one of sums from just before it, so that late words from before a wrap
// keep the epoch they belong to.
struct SumEpochs {
    static constexpr uint64_t kLow = uint64_t{1} << 36;
    static constexpr uint64_t kHigh = uint64_t{1} << 37;
    static constexpr uint64_t kMiddle = 0x1800000000;

    uint64_t previous = 0;
    uint64_t current = 0;
    uint64_t late = 0;

    // Whether sums below 2^32 (32-bit words without a prefix) come out as
    // they are and leave the epochs but the previous sum as they are: so
    // they do while both counts are 0 and the previous sum is not above
    // kHigh, since none of them then wraps or marks the middle.
    bool passes_small_sums() const { return current == 0 && late == 0 && previous <= kHigh; }

    // The sum `x` extended by `extension_width` bits of epoch.
    uint64_t extend(uint64_t x, unsigned extension_width) {
        if (x < kLow && previous > kHigh)
            ++current;
        else if (x > kHigh && previous < kLow)
            current = late;
        if (x >= kMiddle && previous < kMiddle) late = current;
        previous = x;
        const unsigned w = extension_width;
        if (w >= 64) return x;
        const bool from_before = w > 0 && ((x >> (w - 1)) & 1u) != 0;
        return x + ((from_before ? late : current) << w);
    }
};

// The sums of 32-bit delay-line words past their field: the high part a
// prefix word gives the sums after it, and the epochs. Both start again at
// the first start of a measurement on the delay-line path.
struct SumExtension {
    uint64_t prefix = 0;
    SumEpochs epochs;
};

} // namespace dp::zero
