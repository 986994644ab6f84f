#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dp/hits/MultiHitQuadFinder.h"

using dp::MultiHitQuadFinder;
using dp::QuadResult;

namespace {

struct Finder {
    explicit Finder(unsigned depth, unsigned channels = 1024, unsigned capacity = 5)
        : finder(DldWindow{}, result, channels, capacity) {
        finder.set_depth(depth);
    }

    std::vector<uint64_t> list(uint32_t channel) const {
        std::vector<uint64_t> hits;
        for (unsigned i = 0; i < finder.hit_count(channel); ++i) hits.push_back(finder.hit(channel, i));
        return hits;
    }

    QuadResult result;
    MultiHitQuadFinder finder;
};

TEST(MultiHitQuadFinder, with_depth_1_each_channel_keeps_only_its_newest_hit) {
    Finder f(1);
    EXPECT_FALSE(f.finder.add(0, 0, 100));
    EXPECT_FALSE(f.finder.add(0, 0, 150));
    EXPECT_EQ(f.list(0), std::vector<uint64_t>{150});
    EXPECT_FALSE(f.finder.add(1, 0, 140));
    EXPECT_FALSE(f.finder.add(2, 0, 145));
    ASSERT_TRUE(f.finder.add(3, 0, 145));
    EXPECT_EQ(f.result.t[0], 150u);
    EXPECT_EQ(f.result.t[1], 140u);
    EXPECT_EQ(f.result.t[2], 145u);
    EXPECT_EQ(f.result.t[3], 145u);
    // The chosen hits are used up.
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(f.finder.hit_count(ch), 0u);
}

TEST(MultiHitQuadFinder, a_list_grows_only_within_2000_ticks_of_its_oldest_hit) {
    const struct {
        const char* name;
        std::vector<uint64_t> hits;
        std::vector<uint64_t> list;
    } cases[] = {
        {"close hits collect up to the depth", {0, 10, 20, 30}, {30, 20, 10}},
        {"1999 after the oldest lengthens", {0, 1999}, {1999, 0}},
        {"2000 after the oldest replaces it", {0, 2000}, {2000}},
        {"a late hit keeps the length and drops the oldest", {0, 1000, 2500}, {2500, 1000}},
    };
    for (const auto& c : cases) {
        Finder f(3);
        for (uint64_t t : c.hits) f.finder.add(0, 0, t);
        EXPECT_EQ(f.list(0), c.list) << c.name;
    }
}

TEST(MultiHitQuadFinder, the_passing_combination_with_the_smallest_sum_wins) {
    Finder f(3);
    // Lists hold the newest hit first: x1 and x2 1010, 1000; y2 1030, 1020.
    f.finder.add(3, 0, 1020);
    f.finder.add(3, 0, 1030);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        f.finder.add(ch, 0, 1000);
        f.finder.add(ch, 0, 1010);
    }
    ASSERT_TRUE(f.finder.add(2, 0, 1000));
    EXPECT_EQ(f.result.t[0], 1000u);
    EXPECT_EQ(f.result.t[1], 1000u);
    EXPECT_EQ(f.result.t[2], 1000u);
    EXPECT_EQ(f.result.t[3], 1020u);
    // The chosen hits left their lists; the others stay.
    EXPECT_EQ(f.list(0), std::vector<uint64_t>{1010});
    EXPECT_EQ(f.list(2), std::vector<uint64_t>{});
    EXPECT_EQ(f.list(3), std::vector<uint64_t>{1030});
}

TEST(MultiHitQuadFinder, hits_outside_the_windows_make_no_event) {
    DldWindow window;
    window.sum_dif_min = -10;
    window.sum_dif_max = 10;
    QuadResult result;
    MultiHitQuadFinder finder(window, result, 8, 5);
    finder.set_depth(2);
    finder.add(4, 1, 1000);
    finder.add(5, 1, 1000);
    finder.add(6, 1, 1000);
    EXPECT_FALSE(finder.add(7, 1, 1100)); // sum difference -100
    EXPECT_TRUE(finder.add(7, 1, 1005));  // the newer hit passes
    EXPECT_EQ(result.t[3], 1005u);
}

TEST(MultiHitQuadFinder, of_equal_sums_the_earlier_combination_stays) {
    // x1 and x2 both hold 1002, 1000. The x sum 2000 of (1, 1) misses the
    // sum-difference window; (0, 1) and (1, 0) both sum to 2002.
    DldWindow window;
    window.sum_dif_min = 1;
    window.sum_dif_max = 10;
    QuadResult result;
    MultiHitQuadFinder finder(window, result, 4, 5);
    finder.set_depth(2);
    finder.add(2, 0, 1000);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        finder.add(ch, 0, 1000);
        finder.add(ch, 0, 1002);
    }
    ASSERT_TRUE(finder.add(3, 0, 1000));
    EXPECT_EQ(result.t[0], 1002u);
    EXPECT_EQ(result.t[1], 1000u);
}

TEST(MultiHitQuadFinder, depth_0_finds_nothing) {
    Finder f(0);
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_FALSE(f.finder.add(ch, 0, 1000));
}

TEST(MultiHitQuadFinder, channels_and_quads_beyond_the_finder_are_dropped) {
    Finder f(1, 1024);
    EXPECT_FALSE(f.finder.add(1024, 0, 1000));
    EXPECT_FALSE(f.finder.add(0xFFFFFFFFu, 0, 1000));
    EXPECT_FALSE(f.finder.add(0, 256, 1000));         // quad 256 would be channels 1024 to 1027
    EXPECT_FALSE(f.finder.add(0, 0x40000000u, 1000)); // 4 * quad overflows 32 bits
    EXPECT_EQ(f.finder.hit_count(0), 0u);
    for (uint32_t ch = 1020; ch < 1023; ++ch) f.finder.add(ch, 255, 1000);
    EXPECT_TRUE(f.finder.add(1023, 255, 1000));
}

TEST(MultiHitQuadFinder, sizes_are_held_to_their_limits) {
    QuadResult result;
    MultiHitQuadFinder small(DldWindow{}, result, 0, 0);
    small.set_depth(5);
    EXPECT_EQ(small.depth(), 1u);
    for (uint32_t ch = 0; ch < 3; ++ch) small.add(ch, 0, 1000);
    EXPECT_TRUE(small.add(3, 0, 1000));
    EXPECT_FALSE(small.add(4, 1, 1000));

    MultiHitQuadFinder large(DldWindow{}, result, 8, 50);
    large.set_depth(50);
    EXPECT_EQ(large.depth(), MultiHitQuadFinder::kMaxCapacity);
}

TEST(MultiHitQuadFinder, a_smaller_depth_shortens_the_lists_at_their_next_hit) {
    Finder f(5);
    for (uint64_t t : {0, 10, 20, 30}) f.finder.add(0, 0, t);
    f.finder.set_depth(2);
    f.finder.add(0, 0, 40);
    EXPECT_EQ(f.list(0), (std::vector<uint64_t>{40, 30}));
}

} // namespace
