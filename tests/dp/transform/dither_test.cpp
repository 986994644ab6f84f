#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dp/transform/Dither.h"

namespace {

// The batched draws of a thread are the generator's sequence from its seed,
// stepped one at a time, across several batches and on every thread anew.
TEST(Dither, draws_follow_the_generator_step_by_step_on_every_thread) {
    constexpr size_t kDraws = 3 * DitherStream::kBatch + 17;
    std::vector<double> expected;
    uint32_t state = Xorshift32::kSeed;
    for (size_t k = 0; k < kDraws; ++k) {
        state = Xorshift32::step(state);
        expected.push_back(static_cast<double>(state >> 17) / 32768.0);
    }
    for (int thread = 0; thread < 2; ++thread) {
        std::vector<double> drawn;
        std::thread([&] {
            for (size_t k = 0; k < kDraws; ++k) drawn.push_back(position_dither());
        }).join();
        EXPECT_EQ(drawn, expected);
    }
}

TEST(Dither, a_jump_is_a_strand_of_single_steps) {
    for (uint32_t state : {1u, Xorshift32::kSeed, 0x80000000u, 0xFFFFFFFFu, 0x12345678u}) {
        uint32_t stepped = state;
        for (unsigned k = 0; k < DitherStream::kStrandLength; ++k) stepped = Xorshift32::step(stepped);
        EXPECT_EQ(DitherStream::jump(state), stepped) << state;
    }
}

} // namespace
