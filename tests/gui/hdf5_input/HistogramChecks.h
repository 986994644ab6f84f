/*
 * Turns bins stored as 8- to 64-bit integers or as floating point into double, so that one
 * expectation serves them all.
 */
#pragma once
// Reading bins out of a histogram view in the tests, whatever its pixel format.

#include "image/Data.h"

#include <cstdint>

namespace h5test {

// Rows follow one another: bin (2, 1) of a view 4 wide is element 6. Neither coordinate is
// checked.
inline double bin_at(const AbstractData& h, int x, int y) {
    const uint64_t i = uint64_t(y) * uint64_t(h.xsize()) + uint64_t(x);
    const void* p = h.data();
    switch (h.pixel_format()) {
    case 0: return static_cast<const uint8_t*>(p)[i];
    case 1: return static_cast<const uint16_t*>(p)[i];
    case 2: return static_cast<const uint32_t*>(p)[i];
    case 3: return double(static_cast<const uint64_t*>(p)[i]);
    case 4: return static_cast<const float*>(p)[i];
    case 5: return static_cast<const double*>(p)[i];
    default: return -1;
    }
}

inline double bin_sum(const AbstractData& h) {
    double sum = 0;
    for (int y = 0; y < h.ysize(); ++y)
        for (int x = 0; x < h.xsize(); ++x) sum += bin_at(h, x, y);
    return sum;
}

} // namespace h5test
