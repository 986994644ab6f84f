#pragma once

#include <cstdint>

// Offsets of delay-line positions in binned units, as every processing
// places them.

// An arithmetic shift by the binning shift; shifts of the whole width or
// more keep only the sign.
inline int32_t binned_offset(int32_t value, uint64_t binning_shift) {
    return value >> (binning_shift > 31 ? 31u : static_cast<unsigned>(binning_shift));
}

// The pre-offset plus the configured shift (DLD:ShiftX or DLD:ShiftY) of one
// axis, each binned, wrapping as the 32-bit position fields do.
inline int32_t binned_position_offset(int32_t pre_offset, int32_t shift, uint64_t binning_shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(binned_offset(pre_offset, binning_shift)) +
                                static_cast<uint32_t>(binned_offset(shift, binning_shift)));
}
