/*
 * Checks a stage that replaces a hit's time by its distance from the time held for a reference
 * channel. A map names the reference of each measured channel, and a hit without one produces no
 * output but still updates its own held time. The table covers how held times change, how channels
 * outside the range are dropped and how the channel count limits the map; a last test carries a
 * held time across measurements.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dp/finders/support/RecordingSink.h"
#include "dp/stages/DataElementAcceptorDecoRefMeasurement.h"

using finders::hit;
using finders::tdc;
using Calls = std::vector<std::string>;

namespace {

// The map goes from the measured channel to its reference; a channel may be its own reference,
// which then measures the gap between its successive hits.
struct RefCase {
    const char* behaviour;
    uint32_t channel_count;
    std::map<int, int> references;
    std::vector<dp::TdcDataElement> hits;
    Calls expected;
};

class RefMeasurementCases : public ::testing::TestWithParam<RefCase> {};

TEST_P(RefMeasurementCases, measures_hits_against_their_reference) {
    const RefCase& c = GetParam();
    auto r = finders::rig<dp::one::RefMeasurementStage>([&](auto& p) {
        p.channel_count = c.channel_count;
        p.references = c.references;
    });
    for (const auto& h : c.hits) r.stage->accept_tdc(h);
    EXPECT_EQ(r.sink->calls, c.expected) << c.behaviour;
}

// In the first case channel 0 holds 100, so the hit at 150 on channel 1 gives 50 and leaves 150
// held for channel 0. The hit at 400 is therefore measured from 150, not from 100, and gives 250.
// In the wrap case 90 - 100 is -10, which as an unsigned 64-bit value is UINT64_MAX - 9.
INSTANTIATE_TEST_SUITE_P(
    Table, RefMeasurementCases,
    ::testing::Values(
        RefCase{"a hit against a reference replaces the reference's held time",
                16,
                {{0, 0}, {1, 0}},
                {hit(0, 100), hit(1, 150), hit(0, 400)},
                {tdc(1, 50), tdc(0, 250)}},
        RefCase{"the measured hit keeps its other fields",
                16,
                {{3, 3}},
                {hit(3, 100, 8, 9), hit(3, 130, 10, 11)},
                {tdc(3, 30, 10, 11)}},
        RefCase{"a channel without a reference gives nothing", 16, {{0, 0}}, {hit(2, 100), hit(2, 200)}, {}},
        RefCase{"a channel without a reference still holds its time for others",
                16,
                {{3, 2}},
                {hit(2, 100), hit(3, 130), hit(3, 170)},
                {tdc(3, 30), tdc(3, 40)}},
        RefCase{"the first hit against an empty reference only fills it",
                16,
                {{1, 0}},
                {hit(1, 150), hit(1, 170)},
                {tdc(1, 20)}},
        RefCase{"times before the reference wrap around",
                16,
                {{1, 0}},
                {hit(0, 100), hit(1, 90)},
                {tdc(1, UINT64_MAX - 9)}},
        RefCase{"hits of channels 16 and above are dropped and change nothing",
                16,
                {{0, 0}},
                {hit(0, 100), hit(16, 5), hit(1000, 5), hit(0xFFFFFFFFu, 5), hit(0, 150)},
                {tdc(0, 50)}},
        RefCase{"map entries naming channels outside the table are left out",
                16,
                {{-1, 0}, {20, 0}, {1, 16}, {2, -3}, {4, 4}, {5, 1000}},
                {hit(4, 100), hit(1, 5), hit(2, 6), hit(5, 7), hit(4, 130)},
                {tdc(4, 30)}},
        RefCase{"a smaller channel count narrows the table",
                2,
                {{0, 0}, {1, 0}, {5, 5}},
                {hit(0, 100), hit(5, 10), hit(5, 20), hit(1, 150)},
                {tdc(1, 50)}},
        RefCase{"a channel count above 16 keeps the 16 channels",
                1000,
                {{15, 15}, {16, 16}},
                {hit(15, 1), hit(15, 4), hit(16, 1), hit(16, 9)},
                {tdc(15, 3)}},
        RefCase{"an empty map drops every hit", 16, {}, {hit(0, 1), hit(1, 2)}, {}}));

// The hit at 100 gives no output, as nothing is held yet. The 30 after the start is 130 - 100,
// which shows that neither control event clears the held time.
TEST(RefMeasurement, held_times_survive_the_end_and_start_of_a_measurement) {
    auto r = finders::rig<dp::one::RefMeasurementStage>([](auto& p) { p.references = {{0, 0}}; });
    r.stage->accept_tdc(hit(0, 100));
    r.stage->end_of_measure(dp::EndOfMeasureValues{{1, 2, 3, 4}});
    r.stage->start_measure();
    r.stage->accept_tdc(hit(0, 130));
    EXPECT_EQ(r.sink->calls, (Calls{finders::end_of_measure(1, 2, 3, 4), "start_measure", tdc(0, 30)}));
}

} // namespace
