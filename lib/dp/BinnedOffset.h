#pragma once

#include <cstdint>

namespace dp {

// Offsets of delay-line positions in binned units, as every processing
// places them.

// A binning shift as a shift count: shifts of 32 and more would be
// undefined, so they stop at 31; no detector bins that far.
inline unsigned binning_shift_count(uint64_t binning_shift) {
    return binning_shift > 31 ? 31u : static_cast<unsigned>(binning_shift);
}

// An arithmetic shift by the binning shift; shifts of the whole width or
// more keep only the sign.
inline int32_t binned_offset(int32_t value, uint64_t binning_shift) {
    return value >> binning_shift_count(binning_shift);
}

// The pre-offset plus the configured shift (DLD:ShiftX or DLD:ShiftY) of one
// axis, each binned; the sum in 64 bits, so that a position it moves beyond
// the int range is dropped rather than wrapped (PlacedPosition.h).
inline int64_t binned_position_offset(int32_t pre_offset, int32_t shift, uint64_t binning_shift) {
    return int64_t{binned_offset(pre_offset, binning_shift)} + binned_offset(shift, binning_shift);
}

// What a 1DDLD's RAM pixel column is taken from: the window's dif1 minimum,
// binned, plus 128, wrapping as the 32-bit position fields do.
inline int32_t ram_pixel_offset(int32_t dif1_min, uint64_t binning_shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(binned_offset(dif1_min, binning_shift)) + 128u);
}

} // namespace dp
