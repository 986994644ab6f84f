#include "device/BinningShift.h"

#include <cstdint>

namespace device {

namespace {

// Exact integer test; a factor is accepted only when it is 2^s.
bool log2_exact(uint64_t factor, uint64_t& shift) {
    if (factor == 0 || (factor & (factor - 1)) != 0) return false;
    uint64_t s = 0;
    while ((factor >>= 1) != 0) ++s;
    shift = s;
    return true;
}

} // namespace

bool binning_to_shift(const zk3du_t& binning, zk3du_t& shifts) {
    uint64_t sx = 0;
    uint64_t sy = 0;
    uint64_t st = 0;
    if (!log2_exact(binning.x, sx) || !log2_exact(binning.y, sy) || !log2_exact(binning.t, st)) return false;
    shifts.x = static_cast<uint32_t>(sx);
    shifts.y = static_cast<uint32_t>(sy);
    shifts.t = st;
    return true;
}

} // namespace device
