/*
 * Checks a stage that collects hits from channels 0 to 3, the four ends of two lines, and makes
 * one position event when all four are there and three windows accept them. The windows apply to
 * the two differences and to the difference between the sums of the two lines. The stage also
 * counts hits per channel and puts the counts into the end of a measurement. The table covers
 * grouping and window edges; the later tests cover the counts, the reset by a start and hits that
 * come four at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dp/finders/support/RecordingSink.h"
#include "dp/stages/DataElementAcceptorDecoQuadFinder.h"

using finders::dld;
using finders::end_of_measure;
using finders::hit;
using finders::tdc;
using Calls = std::vector<std::string>;

namespace {

// Each window includes its minimum and excludes its maximum. The defaults are wide enough for the
// times used here, so a case narrows just the window it is about.
struct Windows {
    int32_t x_min = -4096, x_max = 4096;
    int32_t y_min = -4096, y_max = 4096;
    int32_t sd_min = -4096, sd_max = 4096;
};

// The raw pointer is taken before the sink is moved into the stage. It stays usable only while the
// stage that now holds the sink lives, so the Rig keeps both together.
finders::Rig quad_finder(const Windows& w = {}) {
    auto sink = std::make_unique<finders::RecordingSink>();
    finders::RecordingSink* raw = sink.get();
    auto stage = std::make_unique<dp::DataElementAcceptorDecoQuadFinder>(std::move(sink), w.x_min, w.x_max, w.y_min,
                                                                         w.y_max, w.sd_min, w.sd_max);
    return finders::Rig{std::move(stage), raw};
}

void feed(dp::iDataElementAcceptor& stage, const std::vector<dp::TdcDataElement>& hits) {
    for (const auto& h : hits) stage.accept_tdc(h);
}

struct QuadCase {
    const char* behaviour;
    Windows windows;
    std::vector<dp::TdcDataElement> hits;
    Calls expected;
};

class QuadFinderCases : public ::testing::TestWithParam<QuadCase> {};

TEST_P(QuadFinderCases, gives_the_position_events_of_the_two_lines) {
    const QuadCase& c = GetParam();
    auto r = quad_finder(c.windows);
    feed(*r.stage, c.hits);
    EXPECT_EQ(r.sink->calls, c.expected) << c.behaviour;
}

// Times chosen so that x = 600, y = 200, sd = 200, sum = 2600.
const std::vector<dp::TdcDataElement> kQuad{hit(0, 1000), hit(1, 400), hit(2, 700), hit(3, 500)};

// Narrows x alone, so that a rejected group can only be due to x. For kQuad, x is 1000 - 400 =
// 600: the window 600 to 601 lets it pass, 0 to 600 does not.
Windows x_window(int32_t min, int32_t max) {
    Windows w;
    w.x_min = min;
    w.x_max = max;
    return w;
}
Windows y_window(int32_t min, int32_t max) {
    Windows w;
    w.y_min = min;
    w.y_max = max;
    return w;
}
// The sum difference is (t0 + t1) - (t2 + t3), for kQuad 1400 - 1200 = 200.
Windows sd_window(int32_t min, int32_t max) {
    Windows w;
    w.sd_min = min;
    w.sd_max = max;
    return w;
}

// In the case where y falls outside, end 3 at time 100 gives y = 600 against a maximum of 300. The
// group is kept, and the next end 3 at 500 gives y = 200 and completes it. In the wrap case the
// low words of ends 0 and 1 are 5 and -1, so x is 6, and likewise y is 3 + 1 = 4.
INSTANTIATE_TEST_SUITE_P(
    Table, QuadFinderCases,
    ::testing::Values(
        QuadCase{"four ends make one event: x = t0 - t1, y = t2 - t3", {}, kQuad, {dld(2600, 600, 200)}},
        QuadCase{"the ends may come in any order",
                 {},
                 {hit(3, 500), hit(1, 400), hit(2, 700), hit(0, 1000)},
                 {dld(2600, 600, 200)}},
        QuadCase{"x equal to its minimum is inside", x_window(600, 601), kQuad, {dld(2600, 600, 200)}},
        QuadCase{"x equal to its maximum is outside", x_window(0, 600), kQuad, {}},
        QuadCase{"y equal to its minimum is inside", y_window(200, 201), kQuad, {dld(2600, 600, 200)}},
        QuadCase{"y equal to its maximum is outside", y_window(0, 200), kQuad, {}},
        QuadCase{
            "the sum difference equal to its minimum is inside", sd_window(200, 201), kQuad, {dld(2600, 600, 200)}},
        QuadCase{"the sum difference equal to its maximum is outside", sd_window(0, 200), kQuad, {}},
        QuadCase{"negative positions keep their sign",
                 {},
                 {hit(0, 400), hit(1, 1000), hit(2, 500), hit(3, 700)},
                 {dld(2600, -600, -200)}},
        QuadCase{"differences are taken on the low 32 bits, the sum on all 64",
                 {},
                 {hit(0, 0x100000005ull), hit(1, 0xFFFFFFFFull), hit(2, 0x100000003ull), hit(3, 0xFFFFFFFFull)},
                 {dld(0x100000005ull + 0x100000003ull + 2 * 0xFFFFFFFFull, 6, 4)}},
        QuadCase{"y outside keeps all four; a later end 3 that brings y inside uses the stored 0 to 2",
                 y_window(0, 300),
                 {hit(0, 1000), hit(1, 400), hit(2, 700), hit(3, 100), hit(3, 500)},
                 {dld(2600, 600, 200)}},
        QuadCase{"after an event a new group needs all four ends again",
                 {},
                 {hit(0, 1000), hit(1, 400), hit(2, 700), hit(3, 500), hit(0, 1100), hit(1, 400), hit(2, 700)},
                 {dld(2600, 600, 200)}},
        QuadCase{"hits on channels above 3 are dropped",
                 {},
                 {hit(0, 1000), hit(4, 1), hit(1, 400), hit(99, 2), hit(2, 700), hit(3, 500)},
                 {dld(2600, 600, 200)}}));

// Only two of the four channels get hits before the first end, so no position event mixes into the
// record.
TEST(QuadFinder, the_end_of_a_measurement_carries_the_hits_per_channel) {
    auto r = quad_finder();
    r.stage->start_measure();
    for (int i = 0; i < 10; ++i) r.stage->accept_tdc(hit(0, 100 + i));
    for (int i = 0; i < 7; ++i) r.stage->accept_tdc(hit(2, 100 + i));
    r.stage->accept_tdc(hit(4, 1)); // not counted
    r.stage->accept_tdc(hit(31, 1));
    // The values sent in, 91 to 94, must not come out: the stage replaces them with its own
    // counts, 10 and 7 for channels 0 and 2.
    r.stage->end_of_measure(dp::EndOfMeasureValues{{91, 92, 93, 94}});
    // An end the stream brings without a start counts the hits since the
    // end before it: none here. So does the next start.
    r.stage->end_of_measure(dp::EndOfMeasureValues{{0, 0, 0, 0}});
    r.stage->accept_tdc(hit(1, 5));
    r.stage->end_of_measure(dp::EndOfMeasureValues{{0, 0, 0, 0}});
    // The end before this start has already taken the hit on channel 1, so the last end reports
    // zeros.
    r.stage->start_measure();
    r.stage->end_of_measure(dp::EndOfMeasureValues{{0, 0, 0, 0}});
    EXPECT_EQ(r.sink->calls, (Calls{"start_measure", end_of_measure(10, 0, 7, 0), end_of_measure(0, 0, 0, 0),
                                    end_of_measure(0, 1, 0, 0), "start_measure", end_of_measure(0, 0, 0, 0)}));
}

// Two full groups count 2 on each channel, and the extra hit on channel 1 makes that 3 although it
// completes nothing.
TEST(QuadFinder, hits_that_complete_events_are_counted_too) {
    auto r = quad_finder();
    feed(*r.stage, kQuad);
    feed(*r.stage, kQuad);
    r.stage->accept_tdc(hit(1, 5));
    r.stage->end_of_measure(dp::EndOfMeasureValues{});
    EXPECT_EQ(r.sink->take(), (Calls{dld(2600, 600, 200), dld(2600, 600, 200), end_of_measure(2, 3, 2, 2)}));
}

// Three ends wait when the measurement starts. If they were kept, the end 3 that follows would
// complete the group and add an event to the first list.
TEST(QuadFinder, the_start_of_a_measurement_forgets_collected_ends) {
    auto r = quad_finder();
    feed(*r.stage, {hit(0, 1000), hit(1, 400), hit(2, 700)});
    r.stage->start_measure();
    r.stage->accept_tdc(hit(3, 500));
    EXPECT_EQ(r.sink->take(), (Calls{"start_measure"}));
    // The stored times stay: the other three ends complete the group again.
    feed(*r.stage, {hit(0, 1000), hit(1, 400), hit(2, 700)});
    // End 3 is not sent a second time; its 500 from after the start supplies y = 700 - 500 and the
    // sum of 2600.
    EXPECT_EQ(r.sink->take(), (Calls{dld(2600, 600, 200)}));
}

// These are the hits that make an event when sent one by one. Sent as an array, they reach the
// sink as four raw hits instead.
TEST(QuadFinder, four_hits_at_once_pass_it_unpaired) {
    auto r = quad_finder();
    const dp::TdcDataElement four[4] = {hit(0, 1000), hit(1, 400), hit(2, 700), hit(3, 500)};
    r.stage->accept_tdc4(four);
    EXPECT_EQ(r.sink->calls, (Calls{tdc(0, 1000), tdc(1, 400), tdc(2, 700), tdc(3, 500)}));
}

} // namespace
