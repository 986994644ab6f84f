/*
 * Drives the format splitter stage on its own, with a recorder behind it, and compares what comes
 * out with numbers worked out by hand. Each case builds a fresh stage, sends in one element and
 * reads back the recorder's copy. The sum and the two position values are each rewritten around a
 * threshold of their own, while TDC elements go through untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dp/stages/support/StageFactory.h"

using namespace stage_tests;
using Splitter = dp::one::DataElementAcceptorDecoFormatSplitter<dp::DataElementAcceptorDeco>;

namespace {

// x and y fields 9 bits wide with thresholds 100 and 50, a 14-bit time field
// with threshold 1000.
void geometry(Param<dp::one::DataElementAcceptorDecoFormatSplitter>& p) {
    p.x_threshold = 100;
    p.y_threshold = 50;
    p.time_threshold = 1000;
    // The range is added to a coordinate below its threshold: x = 99 becomes 99 + 512 = 611, while
    // x = 100 stays 100.
    p.x_range = 1 << 9;
    p.y_range = 1 << 9;
    // A time below 1000 gains 16384 - 1000 = 15384 and a time from 1000 up loses 1000. So 0
    // becomes 15384, 999 becomes 16383, 1000 becomes 0 and 16383 becomes 15383: the two branches
    // fill 0 to 16383 without overlapping.
    p.time_add = (1 << 14) - 1000;
    p.time_subtract = 1000;
}

} // namespace

TEST(FormatSplitter, coordinates_below_their_threshold_wrap_once_and_times_count_from_the_threshold) {
    struct Case {
        const char* what;
        dp::DldDataElement in;
        uint64_t sum;
        uint32_t dif1;
        uint32_t dif2;
    };
    const std::vector<Case> cases = {
        {"x just below its threshold", dld(1000, 99, 50), 0, 611, 50},
        {"x at its threshold", dld(1000, 100, 50), 0, 100, 50},
        {"y just below its threshold", dld(1000, 100, 49), 0, 100, 561},
        {"both below", dld(1000, 0, 0), 0, 512, 512},
        {"time just below its threshold", dld(999, 100, 50), 16383, 100, 50},
        {"time at its threshold", dld(1000, 100, 50), 0, 100, 50},
        {"time above its threshold", dld(16383, 100, 50), 15383, 100, 50},
        {"time 0", dld(0, 100, 50), 15384, 100, 50},
        // Coordinates compare signed: a negative x is below any threshold.
        {"negative x", dld(1000, static_cast<uint32_t>(-16), 50), 0, 496, 50},
        // x above the field range is not below the threshold.
        {"x beyond the field", dld(1000, 0x7FFFFFFF, 50), 0, 0x7FFFFFFF, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAcceptor::Record record;
        auto stage = make_stage<dp::one::DataElementAcceptorDecoFormatSplitter>(record, geometry);
        stage->accept_dld(c.in);
        // A failed ASSERT leaves the test at once, so element 0 is not read from an empty record.
        ASSERT_EQ(record.dld.size(), 1u);
        const dp::DldDataElement& out = record.dld[0];
        EXPECT_EQ(out.sum, c.sum);
        EXPECT_EQ(out.dif1, c.dif1);
        EXPECT_EQ(out.dif2, c.dif2);
        // The rest of the element is kept.
        EXPECT_EQ(out.start_counter, c.in.start_counter);
        EXPECT_EQ(out.channel, c.in.channel);
        EXPECT_EQ(out.time_tag, c.in.time_tag);
    }
}

TEST(FormatSplitter, time_threshold_compares_unsigned_across_the_whole_64_bits) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoFormatSplitter>(record, geometry);
    // Read as signed, this time would be -1, fall below the threshold and gain 15384 instead of
    // losing 1000.
    stage->accept_dld(dld(UINT64_MAX, 100, 50));
    ASSERT_EQ(record.dld.size(), 1u);
    EXPECT_EQ(record.dld[0].sum, UINT64_MAX - 1000);
}

TEST(FormatSplitter, tdc_elements_pass_unchanged) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoFormatSplitter>(record, geometry);
    stage->accept_tdc(tdc(5));
    ASSERT_EQ(record.tdc.size(), 1u);
    EXPECT_EQ(record.tdc[0].time_data, 5u);
}
