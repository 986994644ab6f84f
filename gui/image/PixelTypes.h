#pragma once
// The pixel types behind the pixel-format codes: one switch per call hands a
// typed tag to generic code, so per-pixel loops are written once as
// templates and never branch on the format.

#include <cstdint>
#include <limits>
#include <type_traits>

template <typename T>
struct PixelTag {
    using type = T;
};

// Calls f(PixelTag<T>{}) for the pixel type of the code; false (f not
// called) for an unknown code.
template <typename F>
bool dispatch_pixel_format(int pixel_format, F&& f) {
    switch (pixel_format) {
    case 0: f(PixelTag<uint8_t>{}); return true;
    case 1: f(PixelTag<uint16_t>{}); return true;
    case 2: f(PixelTag<uint32_t>{}); return true;
    case 3: f(PixelTag<uint64_t>{}); return true;
    case 4: f(PixelTag<float>{}); return true;
    case 5: f(PixelTag<double>{}); return true;
    default: return false;
    }
}

// A float truncated toward zero to a 64-bit two's-complement pattern whose
// low bits narrower integers keep. NaN gives 0; values beyond the 64-bit
// range saturate (all ones above, the most negative pattern below), where a
// plain cast would be undefined.
template <typename F>
inline uint64_t float_to_uint64_bits(F v) {
    static_assert(std::is_floating_point<F>::value, "floating-point source");
    constexpr F two63 = F(9223372036854775808.0);
    if (v != v) return 0;
    if (v >= F(2) * two63) return std::numeric_limits<uint64_t>::max();
    if (v >= two63) return uint64_t(v);
    if (v < -two63) return uint64_t(1) << 63;
    return uint64_t(int64_t(v));
}

// Conversion of one sample: integers to integers keep the low bits, floats
// to integers truncate first, anything to a float by value (beyond a float's
// range: infinity of the same sign).
template <typename Dst, typename Src>
inline Dst convert_sample(Src v) {
    if constexpr (std::is_floating_point<Dst>::value) {
        if constexpr (std::is_same<Dst, float>::value && std::is_same<Src, double>::value) {
            constexpr double fmax = double(std::numeric_limits<float>::max());
            if (v > fmax) return std::numeric_limits<float>::infinity();
            if (v < -fmax) return -std::numeric_limits<float>::infinity();
        }
        return Dst(v);
    } else if constexpr (std::is_floating_point<Src>::value) {
        return Dst(float_to_uint64_bits(v));
    } else {
        return Dst(v);
    }
}
