#pragma once

#include <cstdint>
#include <memory>

#include "udps/cal/CalIntensProvider.h"
#include "udps/cal/Xorshift32.h"

// The increment an image pipe adds per accepted event, chosen once when the
// pipe is created: a constant 1, or the intensity calibration's factor at the
// event's raw position. Each is a small value held inside the pipe.
namespace cal {

struct GenConstOne1 {
    template <class T>
    T value(uint32_t, uint32_t) const {
        return T(1);
    }
};

// Fixed-point factors with `shift` fraction bits, rounded stochastically so
// that the expected increment is the factor.
struct GenIncFromBufUint {
    const CalIntensBuffered<unsigned int>* image;
    std::shared_ptr<CalIntensProvider> owner; // keeps the image alive

    template <class T>
    T value(uint32_t x, uint32_t y) const {
        const uint32_t q = image->at(x, y);
        const unsigned s = image->shift;
        if (s == 0 || q == 0) return T(1);
        const uint32_t m = (uint32_t{1} << s) - 1;
        const bool carry = (udps::Xorshift32::next() & m) < (q & m);
        return static_cast<T>(static_cast<T>(q >> s) + static_cast<T>(carry ? 1 : 0));
    }
};

template <class F>
struct GenIncFromBufFP {
    const CalIntensBuffered<F>* image;
    std::shared_ptr<CalIntensProvider> owner;

    template <class T>
    T value(uint32_t x, uint32_t y) const {
        return image->at(x, y);
    }
};

// The generator for a pipe of cell type T: calibrated when the provider's
// image of T's kind loaded, else the constant. `create` is called with it.
template <class T, class Create>
auto with_generator(const std::shared_ptr<CalIntensProvider>& provider, Create&& create) {
    if constexpr (std::is_integral_v<T>) {
        const auto& image = provider->get_uint();
        if (image.valid) return create(GenIncFromBufUint{&image, provider});
    } else if constexpr (std::is_same_v<T, float>) {
        const auto& image = provider->get_float();
        if (image.valid) return create(GenIncFromBufFP<float>{&image, provider});
    } else {
        const auto& image = provider->get_double();
        if (image.valid) return create(GenIncFromBufFP<double>{&image, provider});
    }
    return create(GenConstOne1{});
}

} // namespace cal
