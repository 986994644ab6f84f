#pragma once

#include <cstdint>

#include "udps/cal/Xorshift32.h"

// The dither added to integer positions before the real-valued corrections
// spread them evenly over the finer output grid: a value in [0, 1) in steps
// of 1/32768. The C runtime's rand() would serve but takes a lock per call;
// this draws from a generator of the calling thread's own, seeded once, so
// the per-event path takes none.
inline double position_dither() {
    thread_local uint32_t state = Xorshift32::kSeed;
    state = Xorshift32::step(state);
    return static_cast<double>(state >> 17) / 32768.0;
}
