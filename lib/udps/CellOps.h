#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

// Conversions into image cells, shared by the image, 3D and sum histogram
// pipes. Integer cells wrap on overflow; real operands that do not fit the
// integer they are converted through saturate instead of being undefined.
namespace udps::cells {

// Real to the integer I, truncated toward zero; out of range saturates and
// NaN gives 0.
template <class I>
I saturate(double value) {
    if (value != value) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // 2^bits (or 2^(bits-1)) is exact as a double; anything at or above it
    // does not fit.
    constexpr double hi = std::is_signed_v<I> ? -lo
                                              : 2.0 * (static_cast<double>(std::numeric_limits<I>::max() / 2) + 1.0);
    if (value <= lo) return std::numeric_limits<I>::min();
    if (value >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

// Adds with wrap-around for integer cells.
template <class T>
void add(T& cell, T increment) {
    cell = static_cast<T>(cell + increment);
}

// An unsigned 32-bit operand (a weight or a pixel value) as cell type T:
// the low bits for integer cells, the number for real ones.
template <class T>
T from_u32(uint32_t value) {
    return static_cast<T>(value);
}

// cell × factor, rounded for integer cells (+0.5 and truncated through the
// intermediate integer whose low bits are kept); real cells keep the
// product as it is.
template <class T>
T scaled(T cell, double factor) {
    const double product = static_cast<double>(cell) * factor;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(product);
    } else if constexpr (sizeof(T) <= 2) {
        return static_cast<T>(saturate<int32_t>(product + 0.5));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(saturate<int64_t>(product + 0.5));
    } else {
        return saturate<uint64_t>(product + 0.5);
    }
}

// Saturating arithmetic of windows: a region that reaches the end of the
// range means "up to the end", never a wrapped small bound.
inline uint64_t saturating_add(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}
inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// Time folding: a modulo in 1/32 of a time bin.
inline uint64_t fold(uint64_t t, uint64_t modulo) { return modulo != 0 ? ((t << 5) % modulo) >> 5 : t; }

} // namespace udps::cells
