#pragma once

#include <cstdint>

namespace dp {

// The fields of the delay-line words the device delivers finished: their
// widths, the wrap thresholds (low bits of the region-of-interest offsets)
// and the centres (half of each field's range). Data processing one and zero
// both place the words' positions by it.
struct PositionGeometry {
    uint32_t x_width = 0;
    uint32_t y_width = 0;
    uint32_t time_width = 0;
    int32_t x_threshold = 0;
    int32_t y_threshold = 0;
    int64_t time_threshold = 0;
    int32_t x_centre = 0;
    int32_t y_centre = 0;
};

} // namespace dp
