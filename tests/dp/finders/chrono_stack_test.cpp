/*
 * Checks a stage that holds TDC hits in a window of limited depth and sends them on in time order.
 * Hits enter at the stage, and a recording sink behind it turns whatever leaves into strings that
 * are compared with expected lists. One table covers order and depth and a second the control
 * events that empty the window; the last tests cover events that overtake held hits and the upper
 * limit on the depth. Each take() gives only what came since the one before it, so its place
 * between the calls matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dp/finders/support/RecordingSink.h"
#include "dp/stages/DataElementAcceptorDecoChronoStack.h"

using finders::hit;
using finders::tdc;
using Calls = std::vector<std::string>;

namespace {

// Each call builds a new stage and sink, so no held hit carries over from one case to the next.
finders::Rig chrono_stack(uint64_t depth) {
    return finders::rig<dp::one::ChronoStackStage>([&](auto& p) { p.depth = depth; });
}

// The two lists split the output at the flush. Hits appear in before_flush only once more have
// come than depth can hold; whatever is still held then belongs in at_flush.
struct ChronoCase {
    const char* behaviour;
    uint64_t depth;
    std::vector<dp::TdcDataElement> hits;
    Calls before_flush; // what leaves while the hits come
    Calls at_flush;     // what a nop then sends out, before the nop itself
};

class ChronoStackCases : public ::testing::TestWithParam<ChronoCase> {};

TEST_P(ChronoStackCases, puts_hits_in_time_order_within_its_depth) {
    const ChronoCase& c = GetParam();
    auto r = chrono_stack(c.depth);
    for (const auto& h : c.hits) r.stage->accept_tdc(h);
    // Taken before the nop, so that a hit leaving too early is told apart from one that the flush
    // sends.
    EXPECT_EQ(r.sink->take(), c.before_flush) << c.behaviour;
    r.stage->nop();
    Calls at_flush = c.at_flush;
    at_flush.push_back("nop");
    EXPECT_EQ(r.sink->take(), at_flush) << c.behaviour;
}

// In the first case times 5 and 3 fill the depth of 2. When 4 comes, 3 leaves and 4 goes in front
// of 5, so the nop sends 4, then 5. Room is made before the new hit is placed, which is why time 1
// in the fourth case leaves after 4: the order holds only among hits that were in the window
// together.
INSTANTIATE_TEST_SUITE_P(
    Table, ChronoStackCases,
    ::testing::Values(
        ChronoCase{"a full stack sends its earliest hit when the next one comes",
                   2,
                   {hit(0, 5), hit(1, 3), hit(2, 4)},
                   {tdc(1, 3)},
                   {tdc(2, 4), tdc(0, 5)}},
        ChronoCase{"a stack that is not full holds everything",
                   4,
                   {hit(0, 9), hit(1, 2), hit(2, 7)},
                   {},
                   {tdc(1, 2), tdc(2, 7), tdc(0, 9)}},
        ChronoCase{"equal times leave in the order they came",
                   3,
                   {hit(0, 5, 0, 1), hit(0, 5, 0, 2), hit(0, 5, 0, 3), hit(0, 5, 0, 4)},
                   {tdc(0, 5, 0, 1)},
                   {tdc(0, 5, 0, 2), tdc(0, 5, 0, 3), tdc(0, 5, 0, 4)}},
        ChronoCase{"a hit earlier than all held ones takes the last slot of a full stack",
                   2,
                   {hit(0, 5), hit(0, 4), hit(0, 1)},
                   {tdc(0, 4)},
                   {tdc(0, 1), tdc(0, 5)}},
        ChronoCase{"times compare unsigned",
                   3,
                   {hit(0, UINT64_MAX), hit(1, 0), hit(2, 1ull << 63)},
                   {},
                   {tdc(1, 0), tdc(2, 1ull << 63), tdc(0, UINT64_MAX)}},
        ChronoCase{
            "a depth of 0 passes the hits as they come", 0, {hit(0, 5), hit(1, 3)}, {tdc(0, 5), tdc(1, 3)}, {}},
        ChronoCase{"a depth of 1 delays each hit by one",
                   1,
                   {hit(0, 5), hit(1, 3), hit(2, 9)},
                   {tdc(0, 5), tdc(1, 3)},
                   {tdc(2, 9)}}));

// The call takes the interface, so one table can drive different operations; forwarded is what the
// sink records for the operation itself.
struct FlushCase {
    const char* operation;
    std::function<void(dp::iDataElementAcceptor&)> call;
    Calls forwarded;
};

class ChronoStackFlushes : public ::testing::TestWithParam<FlushCase> {};

// A depth of 8 keeps both hits inside until the operation comes, so only its flush can put them
// ahead of the forwarded call, with time 6 before time 7.
TEST_P(ChronoStackFlushes, sends_out_everything_held_before_the_control_event) {
    const FlushCase& c = GetParam();
    auto r = chrono_stack(8);
    r.stage->accept_tdc(hit(0, 7));
    r.stage->accept_tdc(hit(1, 6));
    c.call(*r.stage);
    Calls expected{tdc(1, 6), tdc(0, 7)};
    expected.insert(expected.end(), c.forwarded.begin(), c.forwarded.end());
    EXPECT_EQ(r.sink->take(), expected) << c.operation;
    // Emptied: it fills up from the start again.
    r.stage->accept_tdc(hit(0, 1));
    // A hit left over from the first flush would show up here beside time 1.
    r.stage->nop();
    EXPECT_EQ(r.sink->take(), (Calls{tdc(0, 1), "nop"})) << c.operation;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChronoStackFlushes,
    ::testing::Values(FlushCase{"nop", [](auto& s) { s.nop(); }, {"nop"}},
                      FlushCase{"dummy_nop", [](auto& s) { s.dummy_nop(); }, {"dummy_nop"}},
                      FlushCase{"ram_begin", [](auto& s) { s.ram_begin(); }, {"ram_begin"}},
                      FlushCase{"stat_begin", [](auto& s) { s.stat_begin(); }, {"stat_begin"}},
                      FlushCase{"start_measure", [](auto& s) { s.start_measure(); }, {"start_measure"}},
                      FlushCase{"end_of_measure",
                                [](auto& s) {
                                    s.end_of_measure(dp::EndOfMeasureValues{{1, 2, 3, 4}});
                                },
                                {finders::end_of_measure(1, 2, 3, 4)}}));

// The hit at time 7 stays in the window throughout, so it must be missing from the list, while the
// position element overtakes it.
TEST(ChronoStack, other_events_and_position_elements_pass_without_a_flush) {
    auto r = chrono_stack(8);
    r.stage->accept_tdc(hit(0, 7));
    r.stage->millisecond_tick();
    r.stage->master_reset();
    r.stage->sign_counter_falling_edge();
    r.stage->connection_lost();
    r.stage->accept_dld(dp::DldDataElement{0, 0, 50, 1, 2, 0});
    EXPECT_EQ(r.sink->take(), (Calls{"millisecond_tick", "master_reset", "sign_counter_falling_edge",
                                     "connection_lost", finders::dld(50, 1, 2)}));
}

// A depth from the settings is not trusted to be small: the window is made
// at construction and every hit's insertion moves up to a window of hits.
TEST(ChronoStack, depth_is_limited_to_its_maximum) {
    using Deco = dp::one::DataElementAcceptorDecoChronoStack<dp::DataElementAcceptorDeco>;
    const uint64_t limit = Deco::kMaxDepth;
    // The limit itself, one above it and two huge values must all end at the same capacity.
    for (uint64_t depth : {limit, limit + 1, uint64_t{1} << 40, UINT64_MAX}) {
        auto r = chrono_stack(depth);
        // The rig hands out the interface only; the downcast holds because chrono_stack() builds
        // exactly this stage type.
        const auto& stage = static_cast<const dp::one::ChronoStackStage&>(*r.stage);
        EXPECT_EQ(stage.decorator().capacity(), limit) << depth;
    }
    auto r = chrono_stack(UINT64_MAX);
    // Times 0 to limit are limit + 1 hits, one more than fits, so exactly the earliest, time 0, is
    // pushed out.
    for (uint64_t t = 0; t <= limit; ++t) r.stage->accept_tdc(hit(0, t));
    EXPECT_EQ(r.sink->take(), (Calls{tdc(0, 0)}));
}

} // namespace
