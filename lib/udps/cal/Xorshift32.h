#pragma once

#include <atomic>
#include <cstdint>

namespace udps {

// The library's one pseudo-random generator, for stochastic rounding of
// calibrated increments. Its sequence is fixed (seed 314159265, never
// reseeded); the state is shared by every device's processing thread and
// advanced atomically, so concurrent draws neither tear nor repeat a value.
class Xorshift32 {
public:
    static constexpr uint32_t kSeed = 314159265u;

    static constexpr uint32_t step(uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    static uint32_t next() {
        uint32_t current = state_.load(std::memory_order_relaxed);
        uint32_t following = step(current);
        while (!state_.compare_exchange_weak(current, following, std::memory_order_relaxed))
            following = step(current);
        return following;
    }

private:
    static std::atomic<uint32_t> state_;
};

} // namespace udps
