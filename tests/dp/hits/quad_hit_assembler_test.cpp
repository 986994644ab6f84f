/*
 * Feeds hits to an assembler that files each time under the position its channel names, and checks
 * when add() reports an event and what it leaves in the result. An event needs four ends whose
 * start tags agree and whose differences lie inside the windows. The fixture ties settings,
 * correction table, result and assembler together, so a test adds hits and then reads the result.
 * The later tests use edge pairs: set_edge() comes before add(), and two edges of one start make
 * one end.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dp/hits/HitTestSupport.h"
#include "dp/hits/QuadHitAssembler.h"

using dp::QuadHitAssembler;
using dp::QuadResult;

namespace {

// At width 5 one add() delivers a finished end. At width 6 the assembler reports time over
// threshold and needs two edges for an end.
constexpr unsigned kPlainWidth = 5;
constexpr unsigned kTotWidth = 6;

using hit_test::dld_with_roles;

// Members are initialised in declaration order, so the assembler has to stay last: its constructor
// takes the settings, the table and the result.
struct Quad {
    explicit Quad(unsigned width, const dp::DelayLineSettings& d = dld_with_roles(), const std::string& tot_file = "")
        : dld(d), table(hit_test::tot_table(tot_file)), assembler(width, dld.channel_roles, *table, dld, result) {}

    // The edge is state of the assembler, not an argument of add(), so it is set before each hit
    // here.
    bool edge(unsigned e, uint32_t channel, uint64_t time, uint64_t tag) {
        assembler.set_edge(e);
        return assembler.add(channel, time, tag);
    }

    dp::DelayLineSettings dld;
    std::unique_ptr<vocabulary::TotCorrectionTable> table;
    QuadResult result;
    QuadHitAssembler assembler;
};

TEST(QuadHitAssembler, four_ends_of_one_start_make_an_event) {
    Quad q(kPlainWidth);
    EXPECT_FALSE(q.assembler.add(10, 1100, 4));
    EXPECT_FALSE(q.assembler.add(11, 1000, 4));
    EXPECT_FALSE(q.assembler.add(12, 1020, 4));
    ASSERT_TRUE(q.assembler.add(13, 1050, 4));
    EXPECT_EQ(q.result.t[0], 1100u);
    EXPECT_EQ(q.result.t[3], 1050u);
    // Differences run within a pair: 1100 - 1000 = 100 and 1020 - 1050 = -30. The sum difference
    // sets the first pair's sum against the second's.
    EXPECT_EQ(q.result.dif1, 100);
    EXPECT_EQ(q.result.dif2, -30);
    EXPECT_EQ(q.result.sumdif, 2100 - 2070);
}

TEST(QuadHitAssembler, after_an_event_no_stale_end_matches_a_new_start) {
    Quad q(kPlainWidth);
    for (uint32_t ch = 10; ch < 14; ++ch) q.assembler.add(ch, 1000, 4);
    // All four positions were filled by the event before, yet three ends of start 5 must not
    // complete anything until the fourth arrives.
    EXPECT_FALSE(q.assembler.add(10, 2000, 5));
    EXPECT_FALSE(q.assembler.add(11, 2000, 5));
    EXPECT_FALSE(q.assembler.add(12, 2000, 5));
    EXPECT_TRUE(q.assembler.add(13, 2000, 5));
}

TEST(QuadHitAssembler, ends_of_different_starts_beyond_the_tolerance_make_no_event) {
    // The distance counts in both directions and the limit is inclusive: with tolerance 2, tags 2
    // and 6 still agree with 4, while 7 does not.
    const struct {
        uint64_t tolerance;
        uint64_t last_tag;
        bool event;
    } cases[] = {{0, 4, true}, {0, 5, false}, {0, 3, false}, {2, 6, true}, {2, 7, false}, {2, 2, true}};
    for (const auto& c : cases) {
        Quad q(kPlainWidth, dld_with_roles(c.tolerance));
        q.assembler.add(10, 1000, 4);
        q.assembler.add(11, 1000, 4);
        q.assembler.add(12, 1000, 4);
        EXPECT_EQ(q.assembler.add(13, 1000, c.last_tag), c.event) << c.tolerance << " " << c.last_tag;
    }
}

TEST(QuadHitAssembler, an_event_outside_a_window_waits_for_a_better_end) {
    // Minimums are inclusive and maximums exclusive: -4096 passes and 4095 fails, as -256 passes
    // and 255 fails for the sums. The two dif1 rows shift both pairs alike, which keeps the sum
    // difference at 0.
    const struct {
        const char* name;
        uint64_t t[4];
        bool event;
    } cases[] = {
        {"inside", {1000, 1000, 1000, 1000}, true},
        {"dif1 at its minimum", {1000, 1000 + 4096, 1000, 1000 + 4096}, true},
        {"dif1 at its maximum", {1000 + 4095, 1000, 1000 + 4095, 1000}, false},
        {"dif2 below its minimum", {1000, 1000, 1000, 1000 + 4097}, false},
        {"sum difference at its maximum", {1000 + 255, 1000, 1000, 1000}, false},
        {"sum difference at its minimum", {1000, 1000, 1000 + 256, 1000}, true},
    };
    for (const auto& c : cases) {
        Quad q(kPlainWidth);
        for (uint32_t p = 0; p < 3; ++p) q.assembler.add(10 + p, c.t[p], 4);
        EXPECT_EQ(q.assembler.add(13, c.t[3], 4), c.event) << c.name;
        if (!c.event) {
            // The ends stay complete: the first end that brings all
            // differences inside completes the event.
            bool event = false;
            // Stopping at the first event matters, because a further add() would overwrite the
            // flag. With dif1 at its maximum, replacing positions 0 and 1 still leaves dif2 at
            // 4095, so position 2 completes it.
            for (uint32_t p = 0; p < 4 && !event; ++p) event = q.assembler.add(10 + p, 1000, 4);
            EXPECT_TRUE(event) << c.name;
            EXPECT_EQ(q.result.dif1, 0) << c.name;
        }
    }
}

TEST(QuadHitAssembler, a_channel_the_table_does_not_name_lands_on_x2) {
    // The values take in both ends of the 32-bit range and the step from 255 to 256. Channel 11 is
    // left out, so the stray hit has to supply position 1.
    for (uint32_t stray : {0u, 255u, 256u, 0xFFFFFFFFu}) {
        Quad q(kPlainWidth);
        q.assembler.add(10, 1000, 4);
        q.assembler.add(12, 1000, 4);
        q.assembler.add(13, 1000, 4);
        ASSERT_TRUE(q.assembler.add(stray, 1010, 4)) << stray;
        EXPECT_EQ(q.result.t[1], 1010u) << stray;
    }
}

TEST(QuadHitAssembler, a_reset_forgets_the_collected_ends) {
    Quad q(kPlainWidth);
    for (uint32_t ch = 10; ch < 13; ++ch) q.assembler.add(ch, 1000, 4);
    // Without this call the next hit, with the same tag and time, would complete the quad.
    q.assembler.reset();
    EXPECT_FALSE(q.assembler.add(13, 1000, 4));
}

// ------------------------------------------------- time over threshold

TEST(QuadHitAssembler, each_end_is_joined_from_two_edges_with_the_entry_of_its_position) {
    // Entry 1 (position x2) adds 100 to its ends; channel 11's own entry is
    // never used.
    Quad q(kTotWidth, dld_with_roles(), "1 0 100 0.3 100 200 0.3 1.0 100\n11 0 100 0 100 200 0 1.0 9999\n");
    EXPECT_TRUE(q.assembler.time_over_threshold());
    const uint64_t first[4] = {1000, 1000, 1000, 1000};
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_FALSE(q.edge(0, 10 + p, first[p], 4));
        const bool last = p == 3;
        EXPECT_EQ(q.edge(1, 10 + p, first[p] + 10, 4), last); // width 10: +3
    }
    EXPECT_EQ(q.result.t[0], 1003u);
    // 1000 + 3 for the width + 100 from the entry. Position 0 gets no such offset, hence the
    // difference of -100.
    EXPECT_EQ(q.result.t[1], 1103u);
    EXPECT_EQ(q.result.dif1, -100);
}

TEST(QuadHitAssembler, an_edge_repeated_or_of_another_start_begins_the_end_again) {
    Quad q(kTotWidth);
    q.edge(0, 10, 1000, 4);
    q.edge(0, 10, 2000, 4); // same edge: a new first edge
    q.edge(1, 10, 2010, 4); // +3 from 2000
    q.edge(0, 11, 1000, 4);
    q.edge(1, 11, 1010, 9); // another start: a new first edge
    q.edge(0, 11, 1020, 9); // +3 from 1010
    for (uint32_t ch = 12; ch < 14; ++ch) {
        q.edge(0, ch, 1000, 9);
        q.edge(1, ch, 1010, 9);
    }
    // Position 0 still carries start 4: no event with tolerance 0.
    EXPECT_EQ(q.result.t[0], 2003u);
    // Joined times can be read from the result before any event: 1010 + 3. Here edge 1 came first,
    // so either edge can open an end.
    EXPECT_EQ(q.result.t[1], 1013u);
    // A first edge alone does not renew position 0. Its partner gives it tag 9, which then agrees
    // with the other three.
    EXPECT_FALSE(q.edge(0, 10, 1000, 9));
    EXPECT_TRUE(q.edge(1, 10, 1010, 9));
    EXPECT_EQ(q.result.t[0], 1003u);
}

TEST(QuadHitAssembler, a_width_the_table_refuses_starts_the_end_again_from_the_later_edge) {
    Quad q(kTotWidth);
    q.edge(0, 10, 1000, 4);
    q.edge(1, 10, 1500, 4); // width 500 refused: edge 1 at 1500 is stored
    q.edge(0, 10, 1520, 4); // width 20 from 1500: +6
    // These ends come to 1503 each, close enough to 1506 for the windows to pass.
    for (uint32_t ch = 11; ch < 13; ++ch) {
        q.edge(0, ch, 1500, 4);
        q.edge(1, ch, 1510, 4);
    }
    q.edge(0, 13, 1500, 4);
    ASSERT_TRUE(q.edge(1, 13, 1510, 4));
    EXPECT_EQ(q.result.t[0], 1506u);
}

} // namespace
