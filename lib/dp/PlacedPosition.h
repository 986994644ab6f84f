#pragma once

#include <cstdint>

#include "dp/transform/iPositionTransformation.h"

// How every processing moves a delay-line position: the position a
// difference takes in its window (dif - window minimum) and every offset
// added to it are summed without overflow, and a sum beyond the int range
// becomes -1, which no image shows, instead of wrapping back onto a small
// coordinate (moved). Processings differ in what they keep of negative
// positions, and in one sum:
// - data processing zero and 2 (placed) make every negative position -1 as
//   well, since they drop events of negative position anyway;
// - the 2DDLDHR loop and data processing one's shift stage hand negative
//   positions on as they are, to the stages after them and the event
//   pipes; only images drop them;
// - data processing one's shift stage adds an offset that is an int in 32
//   bits, wrapping, as its shift is defined and as cheaply as the stage
//   must (PositionShift): such a wrap can only carry a position from one
//   end of the int range to the other, where no image looks. Only an offset
//   beyond the int range, which could carry it onto a small coordinate,
//   follows moved.
namespace dp {

// Whether an offset fits an int, so that positions can take it in 32 bits.
inline bool within_int(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// coordinate + offset; -1 when the sum leaves the int range.
inline int32_t moved(int64_t coordinate, int64_t offset) {
    int32_t at;
    return __builtin_add_overflow(coordinate, offset, &at) ? -1 : at;
}

// An offset of data processing one's shift stage, added to positions held
// in 32 bits: an int offset wraps, as the stage's shift is defined (a
// position it wraps lands at the far end of the int range, where no image
// looks), any other follows moved. The choice does not change along a run,
// so the loops over runs take it out.
class PositionShift {
public:
    explicit PositionShift(int64_t offset) : offset_(offset), is_int_(within_int(offset)) {}

    uint32_t of(uint32_t position) const {
        if (is_int_) return position + static_cast<uint32_t>(offset_);
        return static_cast<uint32_t>(moved(static_cast<int32_t>(position), offset_));
    }
    bool wraps() const { return is_int_; }
    // The offset as a wrapping 32-bit sum takes it; only when it wraps().
    uint32_t wrapping_offset() const { return static_cast<uint32_t>(offset_); }

private:
    int64_t offset_;
    bool is_int_;
};

// One coordinate moved by its offset; -1 when the sum is negative or leaves
// the int range.
inline int32_t placed(int64_t coordinate, int64_t offset) {
    const int64_t at = coordinate + offset;
    return at >= 0 && at <= INT32_MAX ? static_cast<int32_t>(at) : -1;
}

// The position of a 32-bit difference in its window, dif - window minimum,
// into `at`; false when it leaves the int range, which only a window wider
// than that range allows: such a position has no place, and neither a
// transformation nor an offset may bring it back.
inline bool position_in_window(int32_t dif, int32_t window_min, int& at) {
    return !__builtin_sub_overflow(int64_t{dif}, int64_t{window_min}, &at);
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
