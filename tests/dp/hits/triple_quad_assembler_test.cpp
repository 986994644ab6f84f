/*
 * Sends hits of three or four groups of four channels through an assembler and checks when they
 * combine into one event. Three quads must each lie in the windows and agree with one another, and
 * the result then holds their means; a fourth group, when asked for, supplies the sum instead.
 * Hits collect under one start tag, survive a failed test and are dropped when another tag
 * arrives. The fixture builds the times from a base and two differences, so a test can vary one
 * quantity at a time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dp/hits/TripleQuadAssembler.h"

using dp::QuadResult;
using dp::TripleQuadAssembler;

namespace {

// Moving one difference alone moves the sum difference by the same amount, 800 in one case below.
// Wide limits leave the decision to the agreement between quads.
vocabulary::DldWindow wide_sum_window() {
    vocabulary::DldWindow w;
    w.sum_dif_min = -10000;
    w.sum_dif_max = 10000;
    return w;
}

// One quad's four ends: x1 = base + dif1, x2 = base, y1 = base + dif2, y2 = base.
struct QuadTimes {
    uint64_t base;
    int dif1;
    int dif2;
};

// The result is declared before the assembler that is constructed with it and writes to it.
struct Triple {
    explicit Triple(bool four_groups = false, vocabulary::DldWindow w = vocabulary::DldWindow{})
        : assembler(w, result, four_groups) {}

    // Hits of groups 0 to 2 (and 3 when given), in channel order; whether
    // the last hit made an event.
    bool quads(const std::vector<QuadTimes>& groups, uint64_t tag = 1) {
        bool event = false;
        for (unsigned g = 0; g < groups.size(); ++g) {
            const QuadTimes& q = groups[g];
            // A negative difference turns into a large unsigned number, and the addition wraps
            // back: base 1000 with -10 gives 990.
            const uint64_t t[4] = {q.base + static_cast<uint64_t>(static_cast<int64_t>(q.dif1)), q.base,
                                   q.base + static_cast<uint64_t>(static_cast<int64_t>(q.dif2)), q.base};
            // Channel 4 * g + p is position p of group g. The flag keeps the answer to the last
            // hit, so an event made earlier in the loop would not show.
            for (unsigned p = 0; p < 4; ++p) event = assembler.add(4 * g + p, t[p], tag);
        }
        return event;
    }

    QuadResult result;
    TripleQuadAssembler assembler;
};

TEST(TripleQuadAssembler, three_agreeing_quads_make_their_mean_event) {
    Triple t;
    ASSERT_TRUE(t.quads({{1000, 100, -10}, {1000, 101, -11}, {1000, 102, -13}}));
    EXPECT_EQ(t.result.dif1, 101);
    EXPECT_EQ(t.result.dif2, -11); // -34 / 3 truncates toward zero
    EXPECT_EQ(t.result.sumdif, (110 + 112 + 115) / 3);
    // Each sum is 4 * base + dif1 + dif2, as in 4000 + 100 - 10 = 4090. The mean is a whole-number
    // division: 12269 / 3 = 4089.
    EXPECT_EQ(t.result.sum, (4090u + 4090u + 4089u) / 3);
}

TEST(TripleQuadAssembler, the_x_differences_must_agree_within_1000) {
    // Both distances are measured from the first quad and added, and the total must stay below
    // 1000: 999 passes, 1000 fails.
    const struct {
        int dif1[3];
        bool event;
    } cases[] = {
        {{100, 600, 100}, true},  // 500 + 0
        {{100, 700, 800}, false}, // 600 + 700
        {{0, 500, -499}, true},   // 500 + 499
        {{0, 500, -500}, false},  // 500 + 500
    };
    for (const auto& c : cases) {
        Triple t(false, wide_sum_window());
        EXPECT_EQ(t.quads({{1000, c.dif1[0], 0}, {1000, c.dif1[1], 0}, {1000, c.dif1[2], 0}}), c.event)
            << c.dif1[0] << " " << c.dif1[1] << " " << c.dif1[2];
    }
}

TEST(TripleQuadAssembler, the_y_differences_and_the_sums_must_agree_too) {
    // Shifting a base moves the sum by four times as much and leaves the differences at 0: 1250
    // gives 5000 against 4000. A total distance of 1996 passes and 2000 fails, so the sums have a
    // wider limit than the differences.
    const struct {
        const char* name;
        std::vector<QuadTimes> quads;
        bool event;
    } cases[] = {
        {"y differences 600 + 399 apart", {{1000, 0, 0}, {1000, 0, 600}, {1000, 0, -399}}, true},
        {"y differences 600 + 400 apart", {{1000, 0, 0}, {1000, 0, 600}, {1000, 0, -400}}, false},
        {"sums 1000 + 996 apart", {{1000, 0, 0}, {1250, 0, 0}, {751, 0, 0}}, true},
        {"sums 1000 + 1000 apart", {{1000, 0, 0}, {1250, 0, 0}, {750, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        Triple t(false, wide_sum_window());
        EXPECT_EQ(t.quads(c.quads), c.event) << c.name;
    }
}

TEST(TripleQuadAssembler, every_quad_must_lie_in_the_windows) {
    vocabulary::DldWindow window;
    window.time_dif1_min = 0;
    window.time_dif1_max = 50;
    // The same value goes into both differences, which keeps the sum difference at 0. The minimum
    // 0 is allowed, the maximum 50 is not.
    const struct {
        int dif1;
        bool event;
    } cases[] = {{0, true}, {49, true}, {50, false}, {-1, false}};
    for (const auto& c : cases) {
        Triple t(false, window);
        EXPECT_EQ(t.quads({{1000, 10, 10}, {1000, c.dif1, c.dif1}, {1000, 10, 10}}), c.event) << c.dif1;
    }
}

TEST(TripleQuadAssembler, a_failed_test_keeps_the_hits_and_a_new_start_drops_them) {
    Triple t(false, wide_sum_window());
    // The distances 600 + 700 are too large. Once quad 1 has dif1 = 100 they are 0 + 700, which
    // passes.
    EXPECT_FALSE(t.quads({{1000, 100, 0}, {1000, 700, 0}, {1000, 800, 0}}));
    // A better x1 of quad 1 passes with the hits already there.
    EXPECT_TRUE(t.assembler.add(4, 1000 + 100, 1));

    // Two quads wait under tag 2. Had they outlived the change to tag 3, channel 11 would complete
    // the third quad and make an event.
    EXPECT_FALSE(t.quads({{1000, 0, 0}, {1000, 0, 0}}, 2));
    EXPECT_FALSE(t.assembler.add(8, 1000, 3)); // new start
    EXPECT_FALSE(t.assembler.add(9, 1000, 3));
    EXPECT_FALSE(t.assembler.add(10, 1000, 3));
    EXPECT_FALSE(t.assembler.add(11, 1000, 3));
}

TEST(TripleQuadAssembler, with_four_groups_the_fourth_gives_the_sum_without_a_window_test) {
    Triple t(true);
    EXPECT_EQ(t.assembler.group_count(), 4u);
    EXPECT_FALSE(t.quads({{1000, 0, 0}, {1000, 0, 0}, {1000, 0, 0}}));
    // The fourth group's sum of 2009000 and its sum difference of 9000 are far from the others,
    // yet the event stands.
    ASSERT_TRUE(t.quads({{1000, 0, 0}, {1000, 0, 0}, {1000, 0, 0}, {500000, 9000, 0}}));
    EXPECT_EQ(t.result.sum, 4 * 500000u + 9000);
    EXPECT_EQ(t.assembler.group_sum_differences(), (std::vector<int32_t>{0, 0, 0, 9000}));
}

TEST(TripleQuadAssembler, group_sum_differences_are_those_last_computed) {
    Triple t(false, wide_sum_window());
    t.quads({{1000, 30, 0}, {1000, 0, 20}, {1000, 0, 0}});
    // Each entry is dif1 - dif2 of its group, in group order.
    EXPECT_EQ(t.assembler.group_sum_differences(), (std::vector<int32_t>{30, -20, 0}));
    EXPECT_EQ(t.assembler.group_count(), 3u);
}

TEST(TripleQuadAssembler, result_times_are_left_alone) {
    Triple t;
    // An arbitrary marker: the event fills the differences and sums but must not touch the times.
    t.result.t[0] = 77;
    ASSERT_TRUE(t.quads({{1000, 0, 0}, {1000, 0, 0}, {1000, 0, 0}}));
    EXPECT_EQ(t.result.t[0], 77u);
}

} // namespace
