/*
 * Checks three stages that extend a narrow counter in the data by what they track from the stream.
 * The first two count edges and put the count above a field of given width, one in the hit's time
 * and the other in its start counter. The third follows the wraps of an 8-bit start counter and
 * adds the full start number, times the start period, to the time. The tests send edges or
 * counters in a fixed order, because each result depends on what came before it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dp/finders/support/RecordingSink.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL0.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL1.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL2.h"

using finders::hit;
using finders::tdc;
using Calls = std::vector<std::string>;

namespace {

// The stage type is a parameter, so that the same edges and widths can be run through both
// edge-counting stages.
template <class Stage>
finders::Rig counter_stage(uint32_t width) {
    return finders::rig<Stage>([&](auto& p) { p.width = width; });
}

// Two starts counted, the count latched after the first: cur 2, prev 1.
void two_starts(dp::iDataElementAcceptor& stage) {
    // A falling edge raises the current count and a rising edge copies it to the latched one: the
    // counts go to 1, then the 1 is latched, then the current count goes to 2.
    stage.sign_counter_falling_edge();
    stage.sign_counter_rising_edge();
    stage.sign_counter_falling_edge();
}

// The edges are passed on as well, so they stand at the front of the record after two_starts().
const Calls kEdges{"sign_counter_falling_edge", "sign_counter_rising_edge", "sign_counter_falling_edge"};

TEST(StartCounter0, a_set_top_bit_takes_the_latched_count_above_the_time) {
    auto r = counter_stage<dp::one::StartCounterSCL0Stage>(4);
    two_starts(*r.stage);
    r.stage->accept_tdc(hit(0, 13, 3, 7)); // bit 3 set: 13 + (1 << 4)
    r.stage->accept_tdc(hit(1, 5, 4, 8));  // bit 3 clear: 5 + (2 << 4)
    Calls expected = kEdges;
    expected.insert(expected.end(), {tdc(0, 29, 3, 7), tdc(1, 37, 4, 8)});
    EXPECT_EQ(r.sink->calls, expected);
}

// The same fields, 13 and 5, now sit in the start counter: 13 + 16 = 29 and 5 + 32 = 37, while the
// times 1000 and 2000 come out as they went in.
TEST(StartCounter1, a_set_top_bit_takes_the_latched_count_above_the_start_counter) {
    auto r = counter_stage<dp::one::StartCounterSCL1Stage>(4);
    two_starts(*r.stage);
    r.stage->accept_tdc(hit(0, 1000, 13, 7));
    r.stage->accept_tdc(hit(1, 2000, 5, 8));
    Calls expected = kEdges;
    expected.insert(expected.end(), {tdc(0, 1000, 29, 7), tdc(1, 2000, 37, 8)});
    EXPECT_EQ(r.sink->calls, expected);
}

// Without the reset the first 13 would come out as 29. After one more falling edge the current
// count is 1 and the latched one still 0, so 13 stays as it is and 5 becomes 21.
TEST(StartCounter0, the_start_of_a_measurement_clears_both_counts) {
    auto r = counter_stage<dp::one::StartCounterSCL0Stage>(4);
    two_starts(*r.stage);
    r.stage->start_measure();
    r.stage->accept_tdc(hit(0, 13));
    r.stage->sign_counter_falling_edge();
    r.stage->accept_tdc(hit(0, 13)); // nothing latched yet: prev is 0
    r.stage->accept_tdc(hit(0, 5));
    Calls expected = kEdges;
    expected.insert(expected.end(),
                    {"start_measure", tdc(0, 13), "sign_counter_falling_edge", tdc(0, 13), tdc(0, 5 + 16)});
    EXPECT_EQ(r.sink->calls, expected);
}

// The same edges through stage 1, which widens the start counter instead.
TEST(StartCounter1, the_start_of_a_measurement_clears_both_counts) {
    auto r = counter_stage<dp::one::StartCounterSCL1Stage>(4);
    two_starts(*r.stage);
    r.stage->start_measure();
    r.stage->accept_tdc(hit(0, 1000, 13));
    r.stage->sign_counter_falling_edge();
    r.stage->sign_counter_rising_edge();
    r.stage->sign_counter_falling_edge();
    r.stage->accept_tdc(hit(0, 1000, 13)); // bit 3 set: the latched 1
    r.stage->accept_tdc(hit(0, 1000, 5));  // bit 3 clear: the current 2
    Calls expected = kEdges;
    expected.insert(expected.end(), {"start_measure", tdc(0, 1000, 13)});
    expected.insert(expected.end(), kEdges.begin(), kEdges.end());
    expected.insert(expected.end(), {tdc(0, 1000, 13 + 16), tdc(0, 1000, 5 + 32)});
    EXPECT_EQ(r.sink->calls, expected);
}

// The counts are fixed by two_starts(), so expected depends on the width and the field alone.
struct WidthCase {
    uint32_t width;
    uint64_t field;
    uint64_t expected; // with cur 2 and prev 1
};

class StartCounterWidths : public ::testing::TestWithParam<WidthCase> {};

// Widths come from the stream format record; the ones that leave no room
// above the field, or name no top bit, still give a defined result.
TEST_P(StartCounterWidths, widen_fields_of_every_width) {
    const WidthCase& c = GetParam();
    auto r0 = counter_stage<dp::one::StartCounterSCL0Stage>(c.width);
    auto r1 = counter_stage<dp::one::StartCounterSCL1Stage>(c.width);
    two_starts(*r0.stage);
    two_starts(*r1.stage);
    r0.stage->accept_tdc(hit(0, c.field, 0));
    r1.stage->accept_tdc(hit(0, 0, c.field));
    // Only the last call is compared, since the forwarded edges come before it.
    EXPECT_EQ(r0.sink->calls.back(), tdc(0, c.expected, 0)) << "width " << c.width;
    EXPECT_EQ(r1.sink->calls.back(), tdc(0, 0, c.expected)) << "width " << c.width;
}

// At width 0 the count is added, not merged bit by bit: 7 + 2 gives 9. At width 1 a field of 1 has
// its top bit set and takes the latched 1, giving 1 + 2, while 0 takes the current 2, giving 4. At
// widths 64 and 200 no count is added and the field comes out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, StartCounterWidths,
    ::testing::Values(WidthCase{0, 7, 7 + 2}, WidthCase{1, 1, 1 + 2}, WidthCase{1, 0, 4},
                      WidthCase{32, 0x80000000ull, 0x180000000ull}, WidthCase{63, (1ull << 62) | 5, (3ull << 62) | 5},
                      WidthCase{64, 0x8000000000000001ull, 0x8000000000000001ull}, WidthCase{200, 9, 9}));

// Counters near the wrap of the 8-bit start counter and the start number
// each one is given.
TEST(StartCounter2, late_hits_of_a_round_keep_its_epoch) {
    // The counter 10 after 250 means a wrap, so its start is 266. The 240 that follows is a late
    // hit from before the wrap and keeps start 240, and it must not count as another wrap: 15
    // after it is 271, not 527.
    auto r = finders::rig<dp::one::StartCounterSCL2Stage>([](auto& p) { p.start_period = 100; });
    const uint64_t counters[] = {250, 10, 240, 15};
    for (uint64_t c : counters) r.stage->accept_tdc(hit(2, 7, c, 1));
    EXPECT_EQ(r.sink->calls, (Calls{tdc(2, 7 + 100 * 250, 250, 1), tdc(2, 7 + 100 * (10 + 256), 10, 1),
                                    tdc(2, 7 + 100 * 240, 240, 1), tdc(2, 7 + 100 * (15 + 256), 15, 1)}));
}

TEST(StartCounter2, epochs_grow_round_by_round_and_restart_with_a_measurement) {
    auto r = finders::rig<dp::one::StartCounterSCL2Stage>([](auto& p) { p.start_period = 1; });
    // Two whole rounds, then a late hit of the second round after the wrap.
    const uint64_t counters[] = {0, 60, 200, 240, 5, 60, 240, 3, 250, 15};
    // With a start period of 1 and hit times of 0, the time that comes out is the start number
    // itself. The 250 after the second wrap belongs to the round before it, hence 256 + 250.
    const uint64_t starts[] = {0, 60, 200, 240, 256 + 5, 256 + 60, 256 + 240, 512 + 3, 256 + 250, 512 + 15};
    for (uint64_t c : counters) r.stage->accept_tdc(hit(0, 0, c));
    r.stage->start_measure();
    // The stream had reached the round at 512, so a plain 5 here shows that the start of a
    // measurement sets the rounds back to zero.
    r.stage->accept_tdc(hit(0, 0, 5));
    Calls expected;
    for (std::size_t i = 0; i < std::size(counters); ++i) expected.push_back(tdc(0, starts[i], counters[i]));
    expected.insert(expected.end(), {"start_measure", tdc(0, 5, 5)});
    EXPECT_EQ(r.sink->calls, expected);
}

} // namespace
