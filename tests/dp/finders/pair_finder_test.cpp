/*
 * Checks a stage that joins the hits from the two ends of a line into one position event, carrying
 * the sum of both times and their difference. A channel table assigns each channel to a slot, and
 * slots 0 and 1, 2 and 3 form lines. The table of cases covers pairing, the window on the
 * difference, wrapping times and unusual channel tables. Two further tests cover hits that come
 * four at once and ends still waiting when a measurement starts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dp/finders/support/RecordingSink.h"
#include "dp/stages/DataElementAcceptorDecoPairFinder.h"

using finders::dld;
using finders::hit;
using finders::tdc;
using Calls = std::vector<std::string>;

namespace {

// The window is half open: a difference equal to min passes, one equal to max does not.
finders::Rig pair_finder(std::vector<uint32_t> table, int32_t min, int32_t max) {
    return finders::rig<dp::one::PairFinderStage>([&](auto& p) {
        p.channel_table = table;
        p.window_min = min;
        p.window_max = max;
    });
}

void feed(dp::iDataElementAcceptor& stage, const std::vector<dp::TdcDataElement>& hits) {
    for (const auto& h : hits) stage.accept_tdc(h);
}

// In expected, dld() takes the sum, then the difference of the first line, then that of the
// second. Times 1000 and 400 on slots 0 and 1 give dld(1400, 600, 0); times 900 and 850 on slots 2
// and 3 give dld(1750, 50, 1), where 50 is the difference and 1 marks the second line.
struct PairCase {
    const char* behaviour;
    std::vector<uint32_t> table;
    int32_t min;
    int32_t max;
    std::vector<dp::TdcDataElement> hits;
    Calls expected;
};

class PairFinderCases : public ::testing::TestWithParam<PairCase> {};

// The whole record is compared, so an extra event or a raw hit that slipped through fails the case
// as well as a missing event.
TEST_P(PairFinderCases, gives_the_position_events_of_the_line_ends) {
    const PairCase& c = GetParam();
    auto r = pair_finder(c.table, c.min, c.max);
    feed(*r.stage, c.hits);
    EXPECT_EQ(r.sink->calls, c.expected) << c.behaviour;
}

// The builder's table: channel 0 is the even end, channel 1 the odd end.
const std::vector<uint32_t> kOneLine{0, 1};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PairFinderCases,
    ::testing::Values(
        PairCase{"both ends make one event; a lone later end makes none",
                 kOneLine, 0, 4096, {hit(0, 1000), hit(1, 400), hit(1, 500)}, {dld(1400, 600, 0)}},
        PairCase{"the odd end may come first", kOneLine, 0, 4096, {hit(1, 400), hit(0, 1000)}, {dld(1400, 600, 0)}},
        PairCase{"a difference equal to the window minimum is inside", kOneLine, -20, 30,
                 {hit(0, 980), hit(1, 1000)}, {dld(1980, -20, 0)}},
        PairCase{"a difference equal to the window maximum is outside", kOneLine, -20, 30,
                 {hit(0, 1030), hit(1, 1000)}, {}},
        PairCase{"an outside pair stays complete: the next end is tested with the newer time", kOneLine, 0, 4096,
                 {hit(0, 10000), hit(1, 400), hit(0, 1000)}, {dld(1400, 600, 0)}},
        PairCase{"a channel beyond the table is dropped and changes nothing", kOneLine, 0, 4096,
                 {hit(0, 1000), hit(2, 999), hit(7, 1), hit(1, 400)}, {dld(1400, 600, 0)}},
        PairCase{"differences are taken on the low 32 bits, across a wrap", kOneLine, -100, 100,
                 {hit(0, 0x100000005ull), hit(1, 0xFFFFFFFFull)}, {dld(0x100000005ull + 0xFFFFFFFFull, 6, 0)}},
        PairCase{"the sum keeps all 64 bits", kOneLine, 0, 4096,
                 {hit(0, 0x700000000010ull), hit(1, 0x700000000000ull)}, {dld(0xE00000000010ull, 16, 0)}},
        PairCase{"slots 2 and 3 form the second line, reported in dif2", {0, 1, 2, 3}, 0, 4096,
                 {hit(2, 900), hit(0, 1000), hit(3, 850), hit(1, 990)}, {dld(1750, 50, 1), dld(1990, 10, 0)}},
        PairCase{"the table maps channels to slots in any order", {1, 0}, 0, 4096,
                 {hit(1, 1000), hit(0, 400)}, {dld(1400, 600, 0)}},
        PairCase{"the last slot of an odd table has no partner: its hits are dropped", {0, 1, 2}, 0, 4096,
                 {hit(2, 5), hit(0, 20), hit(2, 6), hit(1, 10)}, {dld(30, 10, 0)}},
        PairCase{"a slot past the table drops its hits", {0, 1, 9}, 0, 4096,
                 {hit(2, 5), hit(0, 20), hit(1, 10)}, {dld(30, 10, 0)}},
        PairCase{"an empty table drops every hit", {}, 0, 4096, {hit(0, 5), hit(1, 3)}, {}}));
// clang-format on

TEST(PairFinder, four_hits_at_once_go_through_the_pairing) {
    // The array holds two complete pairs. They must come out as two events, 1000 - 400 = 600 and
    // 2000 - 1990 = 10, and no raw hit may follow them.
    auto r = pair_finder(kOneLine, 0, 4096);
    const dp::TdcDataElement four[4] = {hit(0, 1000), hit(1, 400), hit(0, 2000), hit(1, 1990)};
    r.stage->accept_tdc4(four);
    EXPECT_EQ(r.sink->calls, (Calls{dld(1400, 600, 0), dld(3990, 10, 0)}));
}

// The end stored before start_measure pairs with the one after it, so a start must not clear this
// stage's waiting ends; the quad finder behaves differently here.
TEST(PairFinder, waiting_ends_survive_the_start_of_a_measurement) {
    auto r = pair_finder(kOneLine, 0, 4096);
    r.stage->accept_tdc(hit(0, 1000));
    r.stage->start_measure();
    r.stage->accept_tdc(hit(1, 400));
    EXPECT_EQ(r.sink->calls, (Calls{"start_measure", dld(1400, 600, 0)}));
}

} // namespace
