#pragma once

#include <cstdint>

#include "device/DeviceParams.h"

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

inline PositionGeometry position_geometry_of(const DldParams& dld) {
    PositionGeometry g;
    g.x_width = dld.field_shift_x;
    g.y_width = dld.field_shift_y;
    g.time_width = static_cast<uint32_t>(dld.field_shift_t);
    g.x_threshold = static_cast<int32_t>(dld.roi_block_x.offset);
    g.y_threshold = static_cast<int32_t>(dld.roi_block_y.offset);
    g.time_threshold = static_cast<int64_t>(dld.roi_block_t.offset);
    g.x_centre = static_cast<int32_t>(dld.extent_x);
    g.y_centre = static_cast<int32_t>(dld.extent_y);
    return g;
}

} // namespace dp
