/*
 * Drives the burst stage with lists of hits and compares what reaches the recording sink. For
 * channels 0 to 3 a gap longer than the maximum period begins a burst, shorter gaps extend it, and
 * on reaching the burst value one hit goes out whose time is the sum of the times shifted right.
 * Other channels pass straight through. Each case builds its own stage, since the trackers carry
 * state from hit to hit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dp/finders/support/RecordingSink.h"
#include "dp/stages/DataElementAcceptorDecoBurstMode.h"

using finders::hit;
using finders::tdc;
using Calls = std::vector<std::string>;

namespace {

// The table fills this by position, so the order period, value, shift must stay.
struct Burst {
    int32_t max_period;
    int32_t value;
    int32_t shift;
};

// The lambda refers to the parameter b, so it may be called only until this function returns.
finders::Rig burst_stage(Burst b) {
    return finders::rig<dp::one::BurstModeStage>([&](auto& p) {
        p.burst_max_period = b.max_period;
        p.burst_value = b.value;
        p.burst_shift = b.shift;
    });
}

struct BurstCase {
    const char* behaviour;
    Burst burst;
    std::vector<dp::TdcDataElement> hits;
    Calls expected;
};

class BurstModeCases : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstModeCases, replaces_bursts_by_one_hit) {
    const BurstCase& c = GetParam();
    auto r = burst_stage(c.burst);
    // Order matters: each gap is measured from the previous hit of the same channel.
    for (const auto& h : c.hits) r.stage->accept_tdc(h);
    // The whole list is compared, so an extra, missing or reordered hit fails the case.
    EXPECT_EQ(r.sink->calls, c.expected) << c.behaviour;
}

// In the first row 100 follows 0 by more than 10 and begins a burst, 105 completes it, and (100 +
// 105) >> 1 gives 102. A burst can begin with a channel's very first hit, as its time is compared
// with 0. A long gap inside a burst ends it without beginning another: after 100 and 200, the 205
// finds the channel idle, and 300 begins the burst that yields 604.
INSTANTIATE_TEST_SUITE_P(
    Table, BurstModeCases,
    ::testing::Values(
        BurstCase{"a burst of two after a long gap gives its mean",
                  {10, 2, 1},
                  {hit(0, 0), hit(0, 100), hit(0, 105)},
                  {tdc(0, 102)}},
        BurstCase{"the result carries the start counter and tag of the latest hit",
                  {10, 2, 1},
                  {hit(1, 100, 5, 6), hit(1, 105, 7, 8)},
                  {tdc(1, 102, 7, 8)}},
        BurstCase{"four hits shifted by two give the mean of four",
                  {10, 4, 2},
                  {hit(2, 100), hit(2, 101), hit(2, 103), hit(2, 108), hit(2, 109)},
                  {tdc(2, 103)}},
        BurstCase{
            "a gap of exactly the maximum period does not begin a burst", {10, 2, 0}, {hit(0, 10), hit(0, 15)}, {}},
        BurstCase{"a gap of exactly the maximum period ends a running burst unsent",
                  {10, 2, 0},
                  {hit(0, 100), hit(0, 110), hit(0, 111)},
                  {}},
        BurstCase{"an abandoned burst leaves the channel idle for the next long gap",
                  {10, 2, 0},
                  {hit(0, 100), hit(0, 200), hit(0, 205), hit(0, 300), hit(0, 304)},
                  {tdc(0, 604)}},
        BurstCase{"after a burst is sent the next hit must follow a long gap again",
                  {10, 2, 0},
                  {hit(0, 100), hit(0, 101), hit(0, 102), hit(0, 103)},
                  {tdc(0, 201)}},
        BurstCase{"each channel keeps its own burst",
                  {10, 2, 0},
                  {hit(0, 100), hit(3, 200), hit(0, 104), hit(3, 201)},
                  {tdc(0, 204), tdc(3, 401)}},
        BurstCase{"hits of channels above 3 pass unchanged and leave the trackers alone",
                  {10, 2, 0},
                  {hit(0, 100, 1, 1), hit(4, 7, 9, 9), hit(0xFFFFFFFFu, 8, 9, 9), hit(0, 104, 2, 2)},
                  {tdc(4, 7, 9, 9), tdc(0xFFFFFFFFu, 8, 9, 9), tdc(0, 204, 2, 2)}},
        BurstCase{
            "a burst value of 1 or less is never reached", {10, 1, 0}, {hit(0, 100), hit(0, 101), hit(0, 102)}, {}},
        BurstCase{
            "a shift of 64 or more leaves nothing of the sum", {10, 2, 64}, {hit(0, 100), hit(0, 101)}, {tdc(0, 0)}},
        BurstCase{"a negative shift is no shift", {10, 2, -3}, {hit(0, 100), hit(0, 101)}, {tdc(0, 201)}},
        BurstCase{
            "a negative maximum period lets no burst run", {-5, 2, 0}, {hit(0, 100), hit(0, 100), hit(0, 101)}, {}}));

} // namespace
