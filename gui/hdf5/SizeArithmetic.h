#pragma once
// Counts and sizes that come from a file: they saturate instead of wrapping
// or overflowing the types of the widgets that show them.

#include <algorithm>
#include <climits>
#include <cstdint>

inline uint64_t saturating_product(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

inline int clamped_int(uint64_t value) { return int(std::min<uint64_t>(value, INT_MAX)); }
