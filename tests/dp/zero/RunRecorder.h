#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "SameEvents.h"
#include "ZeroTestHost.h"

namespace zero_test {

// Also keeps the length of every run the loop hands over.
class RunRecorder final : public EventRecorder {
public:
    void put_tdc_events(const udps::TdcEventRecord* events, size_t count) override {
        runs.push_back("tdc " + std::to_string(count));
        EventRecorder::put_tdc_events(events, count);
    }
    void put_dld_events(const udps::DldEventRecord* events, size_t count) override {
        runs.push_back("dld " + std::to_string(count));
        EventRecorder::put_dld_events(events, count);
    }

    std::vector<std::string> runs;
};

// A fast road left everything as the general road did: the events, the
// runs they went out in, the order among the other operations, the
// transformation calls, the event count and the statistics.
inline void expect_same_outcome(const ZeroTestHost& fast, const RunRecorder& fast_out, const ZeroTestHost& general,
                                const RunRecorder& general_out) {
    expect_same_events(fast_out.tdc, general_out.tdc);
    expect_same_events(fast_out.dld, general_out.dld);
    EXPECT_EQ(fast_out.runs, general_out.runs);
    EXPECT_EQ(fast_out.sequence, general_out.sequence);
    EXPECT_EQ(fast_out.ops, general_out.ops);
    EXPECT_EQ(fast.transform.calls, general.transform.calls);
    EXPECT_EQ(fast.event_count, general.event_count);
    for (size_t k = 0; k < std::size(fast_out.statistics.words); ++k)
        EXPECT_EQ(fast_out.statistics.words[k], general_out.statistics.words[k]) << "statistics word " << k;
}

} // namespace zero_test
