/*
 * Checks how the two ends of a line become an event. Channels 2n and 2n + 1 are the ends of line
 * n; they pair if they carry the same start counter and their time difference lies in the dif1
 * window. With time over threshold an end is a pulse: two different edges on one channel give a
 * width, from which the correction table derives what is added to the earlier time. The fixture
 * holds the table and the result next to the assembler and selects the edge before it passes on a
 * hit.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dp/hits/HitTestSupport.h"
#include "dp/hits/PairHitAssembler.h"

using dp::PairHitAssembler;
using dp::QuadResult;

namespace {

// The width handed to the assembler selects its mode: with 5 a hit is a finished time, with 6 it
// is one edge of a pulse.
constexpr unsigned kPlainWidth = 5;
constexpr unsigned kTotWidth = 6;

struct Pairs {
    explicit Pairs(unsigned width, const std::string& tot_file = "",
                   vocabulary::DldWindow w = vocabulary::DldWindow{})
        : table(hit_test::tot_table(tot_file)), assembler(width, *table, w, result) {}

    bool edge(unsigned e, uint32_t channel, uint64_t time, uint64_t tag) {
        // The edge is state of the assembler, not an argument of add(), so it has to be set before
        // the hit it describes.
        assembler.set_edge(e);
        return assembler.add(channel, time, tag);
    }

    // Members are constructed in the order of declaration, and the assembler needs both the table
    // and the result to exist.
    std::unique_ptr<vocabulary::TotCorrectionTable> table;
    QuadResult result;
    PairHitAssembler assembler;
};

TEST(PairHitAssembler, the_two_ends_of_a_line_make_an_event_with_the_line_as_dif2) {
    Pairs p(kPlainWidth);
    EXPECT_FALSE(p.assembler.time_over_threshold());
    EXPECT_FALSE(p.assembler.add(6, 1000, 9));
    ASSERT_TRUE(p.assembler.add(7, 1040, 9));
    EXPECT_EQ(p.result.t[0], 1040u); // the odd channel
    EXPECT_EQ(p.result.t[1], 1000u);
    EXPECT_EQ(p.result.dif1, 40);
    EXPECT_EQ(p.result.dif2, 3);
    // t3 = mean of both ends - (channel >> 2), t2 = t3 + line.
    EXPECT_EQ(p.result.t[3], 1020u - 1);
    EXPECT_EQ(p.result.t[2], 1020u - 1 + 3);
    EXPECT_EQ(p.assembler.pair_counts()[3], 1u);
    EXPECT_EQ(p.assembler.edge_counts()[6], 1u);
    EXPECT_EQ(p.assembler.edge_counts()[7], 1u);

    // Both ends were used: one new end alone completes nothing.
    EXPECT_FALSE(p.assembler.add(7, 2000, 9));
    // Here the even channel comes last, and dif1 is still odd minus even: 2000 - 2010.
    EXPECT_TRUE(p.assembler.add(6, 2010, 9));
    EXPECT_EQ(p.result.dif1, -10);
}

TEST(PairHitAssembler, sum_fields_of_the_result_are_left_alone) {
    Pairs p(kPlainWidth);
    // Arbitrary marks: a write to either field by the assembler would show below.
    p.result.sumdif = 123;
    p.result.sum = 456;
    p.assembler.add(0, 10, 1);
    ASSERT_TRUE(p.assembler.add(1, 20, 1));
    EXPECT_EQ(p.result.sumdif, 123);
    EXPECT_EQ(p.result.sum, 456u);
}

TEST(PairHitAssembler, ends_of_different_starts_or_lines_do_not_pair) {
    Pairs p(kPlainWidth);
    EXPECT_FALSE(p.assembler.add(6, 1000, 9));
    EXPECT_FALSE(p.assembler.add(7, 1040, 10)); // other start counter
    EXPECT_FALSE(p.assembler.add(8, 1040, 10)); // other line
    EXPECT_EQ(p.assembler.pair_counts()[3], 0u);
}

TEST(PairHitAssembler, the_dif1_window_is_half_open) {
    vocabulary::DldWindow window;
    window.time_dif1_min = -10;
    window.time_dif1_max = 10;
    const struct {
        int64_t dif1;
        bool accepted;
    } cases[] = {{-11, false}, {-10, true}, {0, true}, {9, true}, {10, false}};
    for (const auto& c : cases) {
        Pairs p(kPlainWidth, "", window);
        p.assembler.add(2, 1000, 1);
        EXPECT_EQ(p.assembler.add(3, static_cast<uint64_t>(1000 + c.dif1), 1), c.accepted) << c.dif1;
        EXPECT_EQ(p.assembler.pair_counts()[1], c.accepted ? 1u : 0u) << c.dif1;
    }
}

TEST(PairHitAssembler, a_pair_outside_the_window_keeps_its_ends_for_a_later_partner) {
    vocabulary::DldWindow window;
    window.time_dif1_min = -10;
    window.time_dif1_max = 10;
    Pairs p(kPlainWidth, "", window);
    p.assembler.add(2, 1000, 1);
    // The difference of 100 is refused, but the end at 1000 stays. The hit at 1005 then takes the
    // place of 1100 and pairs with a difference of 5.
    EXPECT_FALSE(p.assembler.add(3, 1100, 1));
    EXPECT_TRUE(p.assembler.add(3, 1005, 1));
}

TEST(PairHitAssembler, channels_beyond_1024_are_dropped_and_1023_pairs_with_1022) {
    Pairs p(kPlainWidth);
    EXPECT_FALSE(p.assembler.add(1024, 10, 1));
    EXPECT_FALSE(p.assembler.add(0xFFFFFFFFu, 10, 1));
    // Looks at the whole array, since a channel out of range might otherwise be counted under
    // another one.
    for (uint32_t count : p.assembler.edge_counts()) ASSERT_EQ(count, 0u);
    p.assembler.add(1022, 10, 1);
    EXPECT_TRUE(p.assembler.add(1023, 12, 1));
    EXPECT_EQ(p.assembler.pair_counts()[511], 1u);
    EXPECT_EQ(p.result.dif2, 511);
}

TEST(PairHitAssembler, counts_are_cleared_on_request) {
    Pairs p(kPlainWidth);
    p.assembler.add(0, 10, 1);
    p.assembler.add(1, 10, 1);
    p.assembler.clear_counts();
    EXPECT_EQ(p.assembler.edge_counts()[0], 0u);
    EXPECT_EQ(p.assembler.pair_counts()[0], 0u);
    EXPECT_EQ(p.assembler.edge_counts().size(), PairHitAssembler::kEdgeCounts);
    EXPECT_EQ(p.assembler.pair_counts().size(), PairHitAssembler::kPairCounts);
}

// ------------------------------------------------- time over threshold

TEST(PairHitAssembler, two_edges_of_a_pulse_become_one_corrected_time) {
    Pairs p(kTotWidth);
    EXPECT_TRUE(p.assembler.time_over_threshold());
    EXPECT_FALSE(p.edge(0, 4, 1000, 5));
    EXPECT_FALSE(p.edge(1, 4, 1100, 5)); // width 100: +30
    // The edges may come in either order: edge 1 at 1250 waits for edge 0 at 1200, and the
    // correction is added to the earlier time.
    EXPECT_FALSE(p.edge(1, 5, 1250, 5));
    ASSERT_TRUE(p.edge(0, 5, 1200, 5)); // width 50: +15
    EXPECT_EQ(p.result.t[0], 1215u);
    EXPECT_EQ(p.result.t[1], 1030u);
    EXPECT_EQ(p.result.dif1, 185);
    EXPECT_EQ(p.result.dif2, 2);
}

TEST(PairHitAssembler, the_same_edge_again_restarts_the_pulse) {
    Pairs p(kTotWidth);
    p.edge(0, 4, 1000, 5);
    // Replaces 1000 as the start of the pulse, so the corrected time is 1100 + 15 = 1115.
    p.edge(0, 4, 1100, 5);
    p.edge(1, 4, 1150, 5); // width 50 from the second edge
    p.edge(0, 5, 1100, 5);
    ASSERT_TRUE(p.edge(1, 5, 1110, 5)); // width 10: +3
    EXPECT_EQ(p.result.t[1], 1115u);
    EXPECT_EQ(p.result.t[0], 1103u);
}

TEST(PairHitAssembler, an_edge_of_another_start_restarts_the_pulse) {
    Pairs p(kTotWidth);
    p.edge(0, 4, 1000, 5);
    // Edge 0 of start 5 is given up and this edge stored in its place. Edge 0 at 1060 then closes
    // the pulse, giving 1050 + 3.
    p.edge(1, 4, 1050, 6); // a first edge of start 6
    p.edge(0, 4, 1060, 6); // width 10: +3
    p.edge(0, 5, 1000, 6);
    ASSERT_TRUE(p.edge(1, 5, 1010, 6));
    EXPECT_EQ(p.result.t[1], 1053u);
}

TEST(PairHitAssembler, a_width_the_table_refuses_leaves_the_first_edge_stored) {
    Pairs p(kTotWidth);
    p.edge(0, 4, 1000, 5);
    // Gives no time and is not stored either; if it were, the next hit, being the same edge, would
    // restart the pulse instead of closing it.
    p.edge(1, 4, 1300, 5); // width 300 is not a pulse
    p.edge(1, 4, 1050, 5); // width 50 from the stored edge: +15
    p.edge(0, 5, 1000, 5);
    ASSERT_TRUE(p.edge(1, 5, 1010, 5));
    EXPECT_EQ(p.result.t[1], 1015u);
}

TEST(PairHitAssembler, the_table_entry_of_the_channel_corrects_its_pulses) {
    // The text goes through a temporary "cal_tot.cfg". Channel 8 has no line in it and so keeps
    // the default correction.
    Pairs p(kTotWidth, "9 0 100 1.0 100 200 1.0 1.0 -5\n");
    p.edge(0, 8, 1000, 5);
    p.edge(1, 8, 1010, 5); // channel 8: defaults, +3
    p.edge(0, 9, 1000, 5);
    ASSERT_TRUE(p.edge(1, 9, 1010, 5)); // channel 9: +10 - 5
    EXPECT_EQ(p.result.t[1], 1003u);
    EXPECT_EQ(p.result.t[0], 1005u);
}

TEST(PairHitAssembler, edges_are_counted_per_edge_and_in_total) {
    Pairs p(kTotWidth);
    p.edge(0, 3, 1000, 5);
    p.edge(1, 3, 1010, 5);
    // Starts another pulse that stays open, yet it is counted: the counts follow the hits, not the
    // finished pulses.
    p.edge(1, 3, 1020, 5);
    const auto& counts = p.assembler.edge_counts();
    EXPECT_EQ(counts[3], 1u);
    // For channel 3, edge 0 is counted at index 3, edge 1 at 512 + 3 and their total at 1024 + 3.
    EXPECT_EQ(counts[512 + 3], 2u);
    EXPECT_EQ(counts[1024 + 3], 3u);
}

} // namespace
