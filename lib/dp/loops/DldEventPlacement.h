#pragma once

#include <cstdint>

namespace dp {

// Where a delay-line event lands besides the transformation: shifts of its
// position and time from the device's DLD configuration block. The older
// loops take the time shift and folding from here, so that they agree.
struct DldEventPlacement {
    // Subtracted four times from the time sum (each line end carries it).
    int32_t time_shift = 0;
    // Time folding in 1/32 of a time unit; 0 = none.
    uint32_t time_modulo = 0;
    int32_t x_offsets[2] = {0, 0};
    int32_t y_offsets[2] = {0, 0};

    // The time of a delay-line event from the sum of its four line ends:
    // four time shifts off, folded into the period when there is one. A sum
    // below four shifts lies before the period's start; it is folded as the
    // negative value it is (a wrapped unsigned value would fold only when the
    // period divided 2^64). Without a period it stays negative, in two's
    // complement. Exact while the difference lies within 2^58 bins of 0.
    uint64_t time_of(uint64_t line_ends) const {
        const uint64_t t = line_ends - 4 * static_cast<uint64_t>(int64_t{time_shift});
        if (time_modulo == 0) return t;
        int64_t folded = static_cast<int64_t>(t * 32) % int64_t{time_modulo};
        if (folded < 0) folded += time_modulo;
        return static_cast<uint64_t>(folded) >> 5;
    }
};

} // namespace dp
