/*
 * Checks three stages that deal with pixel data: one turns RAM words into weighted pixels, one
 * swallows line data and one hands everything on. Each test sends elements into a single stage and
 * compares the recorder's call list, which shows both the kind and the order of what came through,
 * before it looks at selected values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dp/stages/support/StageFactory.h"

using namespace stage_tests;

namespace {

using Calls = std::vector<std::string>;

} // namespace

TEST(DldPixelFromRamData, each_ram_word_becomes_one_weighted_pixel_in_place_of_the_ram_element) {
    struct Case {
        const char* what;
        int32_t pixel_offset;
        bool data_flow_off;
        dp::RamDataElement in;
        int32_t x;
        uint32_t y;
    };
    // The low byte of the first number gives x and the bits above it give y. 0x0305 gives x = 5 -
    // 130 = -125 and row 3, which becomes 3 + 128 = 131 unless the data flow is off. 2047 is
    // 0x07FF, so x = 255 and y = 7 + 128 = 135. A negative offset is subtracted as well: 1 - (-3)
    // = 4.
    const std::vector<Case> cases = {
        {"rows from 128", 130, false, {0x0305, 7}, -125, 131},
        {"rows from 0 with the data flow off", 130, true, {0x0305, 7}, -125, 3},
        {"last word of a block", 0, false, {2047, 9}, 255, 135},
        {"negative offset", -3, true, {0x0001, 1}, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAcceptor::Record record;
        auto stage = make_stage<dp::one::DataElementAcceptorDecoDldPixelFromRamData>(record, [&](auto& p) {
            p.pixel_offset = c.pixel_offset;
            p.data_flow_off = c.data_flow_off;
        });
        stage->accept_ram_data(c.in);
        // A RAM element passed on next to its pixel would add "ram" to this list.
        EXPECT_EQ(record.calls, Calls({"weighted"}));
        ASSERT_EQ(record.weighted.size(), 1u);
        EXPECT_EQ(record.weighted[0].sum, 0u);
        // The offset can push x below zero but dif1 is unsigned, so it is read back as signed
        // before the comparison.
        EXPECT_EQ(static_cast<int32_t>(record.weighted[0].dif1), c.x);
        EXPECT_EQ(record.weighted[0].dif2, c.y);
        EXPECT_EQ(record.weighted[0].weight, c.in.word);
    }
}

TEST(DldPixelFromRamData, position_and_time_elements_pass_unchanged) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoDldPixelFromRamData>(record, [](auto& p) {
        // A nonzero offset makes a misplaced conversion visible: applied to the DLD element below,
        // it would turn dif1 = 6 into -124.
        p.pixel_offset = 130;
    });
    stage->accept_dld(dld(5, 6, 7));
    stage->accept_tdc(tdc(8));
    stage->accept_weighted(dp::WeightedDataElement{1, 2, 3, 4});
    stage->accept_line_data(9);
    EXPECT_EQ(record.calls, Calls({"dld", "tdc", "weighted", "line_data"}));
    EXPECT_EQ(record.dld[0].dif1, 6u);
    EXPECT_EQ(record.tdc[0].time_data, 8u);
    EXPECT_EQ(record.weighted[0].dif1, 2u);
}

TEST(CameraPixels, line_data_ends_at_the_stage_and_everything_else_passes) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoCameraPixels>(record);
    stage->line_start();
    // The words sit between the two line marks, so the list below also shows that dropping them
    // leaves the marks and their order alone.
    stage->accept_line_data(0x1234);
    stage->accept_line_data(0x5678);
    stage->line_end();
    stage->accept_ram_data(dp::RamDataElement{1, 2});
    stage->accept_dld(dld(1, 2, 3));
    stage->accept_tdc(tdc(4));
    EXPECT_EQ(record.calls, Calls({"line_start", "line_end", "ram", "dld", "tdc"}));
    EXPECT_TRUE(record.line_data.empty());
}

TEST(Flim, every_element_passes_unchanged_and_the_stage_keeps_the_scanner_settings) {
    RecordingAcceptor::Record record;
    vocabulary::FlimScanSettings settings;
    settings.pixels_per_line = 4;
    settings.line_count = 3;
    settings.line_repeat = 2;
    settings.both_way_scan = true;
    settings.stored_table = {1.0, 2.0};
    // This stage takes the next acceptor and its settings as constructor arguments instead of a
    // Param, so make_stage cannot build it.
    dp::DataElementAcceptorDecoFlim stage(std::make_unique<RecordingAcceptor>(record), settings);
    stage.accept_tdc(tdc(77));
    stage.accept_dld(dld(5, 6, 7));
    stage.accept_weighted(dp::WeightedDataElement{1, 2, 3, 4});
    stage.accept_ram_data(dp::RamDataElement{1, 2});
    stage.accept_line_data(3);
    EXPECT_EQ(record.calls, Calls({"tdc", "dld", "weighted", "ram", "line_data"}));
    EXPECT_EQ(record.tdc[0].time_data, 77u);
    // Channel 3 is what the tdc helper puts into every element.
    EXPECT_EQ(record.tdc[0].channel, 3u);
    EXPECT_EQ(record.dld[0].sum, 5u);
    EXPECT_EQ(stage.settings().pixels_per_line, 4u);
    EXPECT_EQ(stage.settings().line_count, 3u);
    EXPECT_TRUE(stage.settings().both_way_scan);
    EXPECT_EQ(stage.settings().stored_table, std::vector<double>({1.0, 2.0}));
}
