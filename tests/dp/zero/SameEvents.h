#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "udps/EventRecords.h"

// Comparisons of what two roads of data processing zero handed on, field by
// field, for the tests that hold a fast road against the general one.
namespace zero_test {

inline void expect_same_events(const std::vector<udps::TdcEventRecord>& a,
                               const std::vector<udps::TdcEventRecord>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a[k].subdevice, b[k].subdevice);
        EXPECT_EQ(a[k].channel, b[k].channel);
        EXPECT_EQ(a[k].start_counter, b[k].start_counter);
        EXPECT_EQ(a[k].time_tag, b[k].time_tag);
        EXPECT_EQ(a[k].time_data, b[k].time_data);
        EXPECT_EQ(a[k].master_rst_counter, b[k].master_rst_counter);
    }
}

inline void expect_same_events(const std::vector<udps::DldEventRecord>& a,
                               const std::vector<udps::DldEventRecord>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a[k].subdevice, b[k].subdevice);
        EXPECT_EQ(a[k].channel, b[k].channel);
        EXPECT_EQ(a[k].start_counter, b[k].start_counter);
        EXPECT_EQ(a[k].time_tag, b[k].time_tag);
        EXPECT_EQ(a[k].dif1, b[k].dif1);
        EXPECT_EQ(a[k].dif2, b[k].dif2);
        EXPECT_EQ(a[k].sum, b[k].sum);
        EXPECT_EQ(a[k].master_rst_counter, b[k].master_rst_counter);
        EXPECT_EQ(a[k].adc, b[k].adc);
        EXPECT_EQ(a[k].signal_bit, b[k].signal_bit);
    }
}

// The TDC events, the order of calls and the counts one decoding left.
struct DecodedTdc {
    std::vector<udps::TdcEventRecord> tdc;
    std::vector<std::string> sequence;
    std::vector<std::string> ops;
    uint32_t statistics_events = 0;
    uint32_t device_events = 0;
};

inline void expect_same(const DecodedTdc& fast, const DecodedTdc& general) {
    expect_same_events(fast.tdc, general.tdc);
    EXPECT_EQ(fast.sequence, general.sequence);
    EXPECT_EQ(fast.ops, general.ops);
    EXPECT_EQ(fast.statistics_events, general.statistics_events);
    EXPECT_EQ(fast.device_events, general.device_events);
}

} // namespace zero_test
