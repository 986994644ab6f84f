#pragma once

#include <cstdint>

struct DevParams;
struct DldParams;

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
};

// The histogram section's time offset and time modulo shift and fold the
// sums; the positions move by DLD:ShiftX and DLD:ShiftY. The second offset
// of each axis has no key.
DldEventPlacement placement_of(const DldParams& dld, const DevParams& dev);

} // namespace dp
