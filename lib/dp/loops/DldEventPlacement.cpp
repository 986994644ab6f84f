/*
 * Builds an event placement from the device's parameters, filling only the first pair of position
 * offsets.
 */
#include "dp/loops/DldEventPlacement.h"

#include "device/DeviceParams.h"

namespace dp {

DldEventPlacement placement_of(const DldParams& dld, const DevParams& dev) {
    DldEventPlacement p;
    p.time_shift = dev.histo_time_offset;
    // A negative period also means no folding, rather than wrapping to a huge one.
    p.time_modulo = dev.histo_time_modulo > 0 ? static_cast<uint32_t>(dev.histo_time_modulo) : 0u;
    p.x_offsets[0] = dld.shift_x;
    p.y_offsets[0] = dld.shift_y;
    return p;
}

} // namespace dp
