/*
 * Looks up the start flags of a mode and ORs the width and time-tag bits on top: mode 2, 32 bits
 * and tag 3 give 0x18 | 0x100 | 0x800 = 0x918.
 */
#include "device/gpx/iGpx.h"

namespace device {

uint16_t gpx_start_flags(uint16_t current, int mode, uint8_t word_bits, int time_tag) {
    static constexpr uint16_t kModeFlags[] = {0, 8, 24, 32, 40};
    static constexpr uint16_t kTimeTagFlags[] = {0, 0x400, 0x200, 0x800, 0x600, 0xC00, 0xA00, 0xE00};

    uint16_t flags = current;
    if (mode >= 0 && mode < 5) flags = kModeFlags[mode];
    if (word_bits == 32) flags |= 0x100;
    if (time_tag >= 1 && time_tag <= 7) flags |= kTimeTagFlags[time_tag];
    return flags;
}

} // namespace device
