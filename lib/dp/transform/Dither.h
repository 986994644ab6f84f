#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "udps/cal/Xorshift32.h"

namespace dp {

// The dither added to integer positions before the real-valued corrections
// spread them evenly over the finer output grid: a value in [0, 1) in steps
// of 1/32768. The C runtime's rand() would serve but takes a lock per call;
// each thread draws from a generator of its own, seeded once, so the
// per-event path takes none.
//
// One step of the generator waits for the one before, and two steps per
// event would bound the whole transformation. So the draws are made 256 at
// a time in eight strands that step side by side: the generator is linear,
// so a strand's start 32 steps further on is four table look-ups. The values
// and their order are exactly those of stepping one at a time.
class DitherStream {
public:
    static constexpr unsigned kStrands = 8;
    static constexpr unsigned kStrandLength = 32;
    static constexpr unsigned kBatch = kStrands * kStrandLength;

    double next() {
        if (at_ == kBatch) refill();
        return value(draws_[at_++]);
    }

    // The next `count` values, in order.
    void take(double* out, size_t count) {
        while (count != 0) {
            if (at_ == kBatch) refill();
            const size_t n = count < kBatch - at_ ? count : kBatch - at_;
            const uint32_t* from = draws_ + at_;
            for (size_t k = 0; k < n; ++k) out[k] = value(from[k]);
            at_ += static_cast<unsigned>(n);
            out += n;
            count -= n;
        }
    }

    // The next `count` draws as the generator makes them, in order, for
    // callers that turn them into values themselves: value(draw) is the
    // value next() would have given.
    void take_draws(uint32_t* out, size_t count) {
        while (count != 0) {
            if (at_ == kBatch) refill();
            const size_t n = count < kBatch - at_ ? count : kBatch - at_;
            std::memcpy(out, draws_ + at_, n * sizeof(uint32_t));
            at_ += static_cast<unsigned>(n);
            out += n;
            count -= n;
        }
    }

    // Moves on past the next `count` values as if they had been drawn, for
    // positions whose result cannot depend on their dither: the values
    // after them stay the same. Whole batches passed over are only counted;
    // the generator is moved on past them when a draw next needs it, so a
    // stream that is only ever skipped costs nothing.
    void skip(size_t count);

    // The generator's state `kStrandLength` steps after `state`.
    static uint32_t jump(uint32_t state);
    // The generator's state `steps` steps after `state` (not 0).
    static uint32_t advance(uint32_t state, uint64_t steps);

    // A draw's value: its top 15 bits over 2^15 (exact, so a product by
    // 2^-15 gives the same).
    static double value(uint32_t draw) { return static_cast<double>(draw >> kValueShift) / 32768.0; }
    static constexpr unsigned kValueShift = 17;

private:
    void refill();

    uint32_t state_ = udps::Xorshift32::kSeed;
    unsigned at_ = kBatch;
    // Draws of the next batch that skip() has passed over; only while the
    // batch in hand is used up (at_ == kBatch).
    unsigned owed_ = 0;
    // Whole batches skip() has passed over since, modulo the generator's
    // period; only while at_ == kBatch.
    uint64_t skipped_batches_ = 0;
    uint32_t draws_[kBatch] = {};
};

// The calling thread's stream; constant-initialised, so no guard per call.
inline DitherStream& thread_dither() {
    thread_local DitherStream stream;
    return stream;
}

inline double position_dither() { return thread_dither().next(); }

} // namespace dp
