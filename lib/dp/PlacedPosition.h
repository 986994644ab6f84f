#pragma once

#include <cstdint>

#include "dp/transform/iPositionTransformation.h"

// Where the older processing loops put a transformed delay-line position:
// its offsets added without overflowing, and what no image may show
// dropped.
namespace dp {

// value + amount, wrapping as the 32-bit position values do.
inline int32_t wrapping_add(int32_t value, int64_t amount) {
    return static_cast<int32_t>(static_cast<uint32_t>(int64_t{value} + amount));
}

// One coordinate moved by its offset; -1, which no image shows, when the
// sum leaves the int range.
inline int32_t placed(int64_t coordinate, int64_t offset) {
    const int64_t at = coordinate + offset;
    return at >= 0 && at <= INT32_MAX ? static_cast<int32_t>(at) : -1;
}

// Both coordinates moved by their offsets: a position the transformation
// cut away lands at (-1, -1) whatever the offsets, and is dropped with the
// negative ones.
struct PlacedPosition {
    int32_t x;
    int32_t y;
};

inline PlacedPosition placed(int x, int y, int64_t x_offset, int64_t y_offset) {
    if (cut_away(x, y)) return {-1, -1};
    return {placed(x, x_offset), placed(y, y_offset)};
}

} // namespace dp
