#pragma once

#include <cstdint>

#include "vocabulary/words/DelayLineRecords.h"

namespace dp {

// The event a hit assembler has just completed, in a record its owner keeps
// and shares between assemblers. Each assembler fills only some fields; the
// others keep what the owner put there.
struct QuadResult {
    uint64_t t[4] = {0, 0, 0, 0}; // edge times of x1, x2, y1, y2
    int32_t dif1 = 0;             // t0 - t1
    int32_t dif2 = 0;             // t2 - t3
    int32_t sumdif = 0;           // t0 + t1 - t2 - t3
    int32_t group = 0;            // quad that produced the event
    uint64_t sum = 0;             // t0 + t1 + t2 + t3
};

// Differences of two times, taken on their low 32 bits: times wrap, their
// differences wrap with them.
inline int32_t low32_difference(uint64_t a, uint64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a - b)); }

inline uint64_t absolute_difference(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// dif1, dif2 and sumdif from the four times of the record.
inline void compute_differences(QuadResult& r) {
    r.dif1 = low32_difference(r.t[0], r.t[1]);
    r.dif2 = low32_difference(r.t[2], r.t[3]);
    r.sumdif = low32_difference(r.t[0] + r.t[1], r.t[2] + r.t[3]);
}

// The window tests of a delay-line quad; each range is half open,
// min <= value < max.
inline bool dif1_in_window(const vocabulary::DldWindow& w, int32_t value) {
    return w.time_dif1_min <= value && value < w.time_dif1_max;
}
inline bool dif2_in_window(const vocabulary::DldWindow& w, int32_t value) {
    return w.time_dif2_min <= value && value < w.time_dif2_max;
}
inline bool sumdif_in_window(const vocabulary::DldWindow& w, int32_t value) {
    return w.sum_dif_min <= value && value < w.sum_dif_max;
}
inline bool all_in_window(const vocabulary::DldWindow& w, int32_t dif1, int32_t dif2, int32_t sumdif) {
    return dif1_in_window(w, dif1) && dif2_in_window(w, dif2) && sumdif_in_window(w, sumdif);
}

} // namespace dp
