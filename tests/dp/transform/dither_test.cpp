#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dp/transform/Dither.h"

namespace {

// The batched draws of a thread are the generator's sequence from its seed,
// stepped one at a time, across several batches and on every thread anew.
TEST(Dither, draws_follow_the_generator_step_by_step_on_every_thread) {
    constexpr size_t kDraws = 3 * dp::DitherStream::kBatch + 17;
    std::vector<double> expected;
    uint32_t state = udps::Xorshift32::kSeed;
    for (size_t k = 0; k < kDraws; ++k) {
        state = udps::Xorshift32::step(state);
        expected.push_back(static_cast<double>(state >> 17) / 32768.0);
    }
    for (int thread = 0; thread < 2; ++thread) {
        std::vector<double> drawn;
        std::thread([&] {
            for (size_t k = 0; k < kDraws; ++k) drawn.push_back(dp::position_dither());
        }).join();
        EXPECT_EQ(drawn, expected);
    }
}

TEST(Dither, a_jump_is_a_strand_of_single_steps) {
    for (uint32_t state : {1u, udps::Xorshift32::kSeed, 0x80000000u, 0xFFFFFFFFu, 0x12345678u}) {
        uint32_t stepped = state;
        for (unsigned k = 0; k < dp::DitherStream::kStrandLength; ++k) stepped = udps::Xorshift32::step(stepped);
        EXPECT_EQ(dp::DitherStream::jump(state), stepped) << state;
    }
}

// A skip leaves the stream where that many draws would: within a batch, up
// to its end, over whole batches and into a new one, alone or after another.
TEST(Dither, a_skip_leaves_the_stream_where_the_draws_would) {
    constexpr size_t kBatch = dp::DitherStream::kBatch;
    for (size_t drawn_first : {size_t{0}, size_t{5}, kBatch - 1}) {
        for (size_t skipped : {size_t{0}, size_t{1}, size_t{2}, kBatch - 5, kBatch, kBatch + 1, 3 * kBatch + 7,
                               40 * kBatch + 3, 300 * kBatch}) {
            SCOPED_TRACE(std::to_string(drawn_first) + " drawn, " + std::to_string(skipped) + " skipped");
            dp::DitherStream drawing;
            dp::DitherStream skipping;
            dp::DitherStream skipping_twice;
            for (size_t k = 0; k < drawn_first; ++k) {
                drawing.next();
                skipping.next();
                skipping_twice.next();
            }
            for (size_t k = 0; k < skipped; ++k) drawing.next();
            skipping.skip(skipped);
            skipping_twice.skip(skipped / 2);
            skipping_twice.skip(skipped - skipped / 2);
            std::vector<double> after_drawing(2 * kBatch + 3);
            std::vector<double> after_skipping(after_drawing.size());
            std::vector<double> after_skipping_twice(after_drawing.size());
            drawing.take(after_drawing.data(), after_drawing.size());
            skipping.take(after_skipping.data(), after_skipping.size());
            skipping_twice.take(after_skipping_twice.data(), after_skipping_twice.size());
            EXPECT_EQ(after_skipping, after_drawing);
            EXPECT_EQ(after_skipping_twice, after_drawing);
        }
    }
}

TEST(Dither, an_advance_is_that_many_single_steps) {
    for (uint64_t steps : {uint64_t{0}, uint64_t{1}, uint64_t{31}, uint64_t{32}, uint64_t{257}, uint64_t{100003}}) {
        uint32_t stepped = udps::Xorshift32::kSeed;
        for (uint64_t k = 0; k < steps; ++k) stepped = udps::Xorshift32::step(stepped);
        EXPECT_EQ(dp::DitherStream::advance(udps::Xorshift32::kSeed, steps), stepped) << steps;
    }
}

// The generator comes back to its state after its period (2^32 - 1 steps):
// a skip of that many batches, in one call or many, leaves the draws as
// they were, and counts far beyond it do not overflow.
TEST(Dither, skips_of_whole_periods_come_back_to_the_same_draws) {
    constexpr uint64_t kPeriod = 0xFFFFFFFFu;
    EXPECT_EQ(dp::DitherStream::advance(0x12345678u, kPeriod), 0x12345678u);
    EXPECT_EQ(dp::DitherStream::advance(0x12345678u, 5 * kPeriod + 3), dp::DitherStream::advance(0x12345678u, 3));

    dp::DitherStream fresh;
    dp::DitherStream once;
    dp::DitherStream in_parts;
    const double first = fresh.next();
    once.skip(static_cast<size_t>(kPeriod * dp::DitherStream::kBatch));
    for (int k = 0; k < 3; ++k) in_parts.skip(static_cast<size_t>(kPeriod * dp::DitherStream::kBatch));
    in_parts.skip(SIZE_MAX / dp::DitherStream::kBatch / kPeriod * kPeriod * dp::DitherStream::kBatch);
    EXPECT_EQ(once.next(), first);
    EXPECT_EQ(in_parts.next(), first);
}

} // namespace
