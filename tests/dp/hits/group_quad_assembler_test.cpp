/*
 * Checks how single hits are gathered into events of four ends. Sixteen channels form four groups,
 * channel 4 * g + q being end q of group g, and a group reports once its four ends are present and
 * pass its window. The fixture feeds the hits and holds the result that the assembler writes into.
 * The tests cover the values of an event, what makes collected hits disappear, and which hits stay
 * after a failed window.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "dp/hits/GroupQuadAssembler.h"

using dp::GroupQuadAssembler;
using dp::QuadResult;

namespace {

struct Groups {
    explicit Groups(const std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount>& w = {})
        : assembler(w, result) {}

    // The four ends of group g, in channel order; whether the last made an event.
    bool quad(unsigned g, uint64_t tag, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3) {
        const uint64_t t[4] = {t0, t1, t2, t3};
        bool event = false;
        // quad(2, ...) feeds channels 8, 9, 10 and 11 in turn.
        for (unsigned q = 0; q < 4; ++q) event = assembler.add(4 * g + q, t[q], tag);
        return event;
    }

    // Declared before the assembler, which is given a reference to it, so that it is constructed
    // first and destroyed last. A copied Groups would still write into the result of the original.
    QuadResult result;
    GroupQuadAssembler assembler;
};

TEST(GroupQuadAssembler, four_ends_of_a_group_make_an_event_of_that_group) {
    Groups g;
    g.result.group = -7;
    // By hand: dif1 = 1100 - 1000, dif2 = 1020 - 1050, sumdif = 2100 - 2070 and sum = 2100 + 2070.
    ASSERT_TRUE(g.quad(2, 1, 1100, 1000, 1020, 1050));
    EXPECT_EQ(g.assembler.last_group(), 2);
    EXPECT_EQ(g.result.t[0], 1100u);
    EXPECT_EQ(g.result.dif1, 100);
    EXPECT_EQ(g.result.dif2, -30);
    EXPECT_EQ(g.result.sumdif, 30);
    EXPECT_EQ(g.result.sum, 4170u);
    EXPECT_EQ(g.result.group, -7); // the owner's to fill
}

TEST(GroupQuadAssembler, a_hit_with_a_new_start_drops_the_hits_of_every_group) {
    Groups g;
    g.assembler.add(0, 1000, 1);
    g.assembler.add(1, 1000, 1);
    g.assembler.add(2, 1000, 1);
    g.assembler.add(12, 1000, 1);
    g.assembler.add(9, 1000, 2); // group 2 starts anew
    // Would complete group 0 if its three earlier hits had survived. This hit itself is kept, so
    // channels 0, 1 and 2 are enough to complete the group below.
    EXPECT_FALSE(g.assembler.add(3, 1000, 1));
    // Group 0 needs all four ends again.
    g.assembler.add(0, 1000, 1);
    g.assembler.add(1, 1000, 1);
    EXPECT_TRUE(g.assembler.add(2, 1000, 1));
    EXPECT_EQ(g.assembler.last_group(), 0);
}

TEST(GroupQuadAssembler, each_group_is_tested_against_its_own_window) {
    std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> windows{};
    windows[1].time_dif1_min = 0;
    windows[1].time_dif1_max = 10;
    const struct {
        unsigned group;
        uint64_t x1;
        // The other ends are at 1000, so dif1 is x1 - 1000: 50 passes the default window of group
        // 0 but not the window 0 to 10 of group 1. The upper limit is excluded, so 10 fails, and
        // -1 lies below the lower one.
        bool event;
    } cases[] = {{0, 1050, true}, {1, 1050, false}, {1, 1005, true}, {1, 1010, false}, {1, 999, false}};
    for (const auto& c : cases) {
        Groups g(windows);
        EXPECT_EQ(g.quad(c.group, 1, c.x1, 1000, 1000, 1000), c.event) << c.group << " " << c.x1;
    }
}

TEST(GroupQuadAssembler, a_group_that_fails_keeps_its_hits_and_the_next_complete_one_reports) {
    std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> windows{};
    windows[0].sum_dif_max = 0;
    Groups g(windows);
    // Each group takes the start from its own first hit, which drops the
    // hits of all groups: group 1 learns it first.
    g.assembler.add(4, 1000, 1);
    // The sum difference is 2050 - 2000 = 50, not below the limit 0. With the end at 990 further
    // down it becomes 1990 - 2000 = -10 and passes.
    EXPECT_FALSE(g.quad(0, 1, 1050, 1000, 1000, 1000));
    EXPECT_TRUE(g.quad(1, 1, 1000, 1000, 1000, 1000));
    EXPECT_EQ(g.assembler.last_group(), 1);
    // Group 0 is still complete; a better end lets it report.
    EXPECT_TRUE(g.assembler.add(0, 990, 1));
    EXPECT_EQ(g.assembler.last_group(), 0);
}

TEST(GroupQuadAssembler, ends_too_far_apart_for_32_bits_make_no_event) {
    const struct {
        uint64_t t[4];
        bool event;
    } cases[] = {
        // Differences that wrap to small 32-bit values.
        {{1000 + (uint64_t{1} << 32), 1000, 1000, 1000}, false},
        {{1000, 1000, 1000, 1000 + (uint64_t{1} << 33)}, false},
    };
    for (const auto& c : cases) {
        Groups g;
        EXPECT_EQ(g.quad(0, 1, c.t[0], c.t[1], c.t[2], c.t[3]), c.event);
    }
}

TEST(GroupQuadAssembler, channels_above_15_count_by_their_low_four_bits) {
    Groups g;
    // 20 and 0xFFFFFFF5 have the low bits 4 and 5, so with 6 and 7 they fill group 1.
    EXPECT_FALSE(g.assembler.add(16 + 4, 1000, 1));
    EXPECT_FALSE(g.assembler.add(0xFFFFFFF5u, 1000, 1));
    EXPECT_FALSE(g.assembler.add(6, 1000, 1));
    EXPECT_TRUE(g.assembler.add(7, 1000, 1));
    EXPECT_EQ(g.assembler.last_group(), 1);
}

TEST(GroupQuadAssembler, a_mask_reset_forgets_the_collected_hits) {
    Groups g;
    g.assembler.add(0, 1000, 1);
    g.assembler.add(1, 1000, 1);
    g.assembler.add(2, 1000, 1);
    // The start counter stays at 1 throughout, so the reset alone accounts for the lost hits.
    g.assembler.reset_mask();
    EXPECT_FALSE(g.assembler.add(3, 1000, 1));
}

} // namespace
