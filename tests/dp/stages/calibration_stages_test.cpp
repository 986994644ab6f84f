/*
 * Sends single events through the time and xy calibration stages and checks how TIFF images in the
 * current directory change them. A stage loads its images while it is being built, so each test
 * first enters a scratch directory and writes the files, then makes the stage and passes events to
 * it. The time stage subtracts the pixel's value from the event's sum; the xy stage moves the
 * event by 128 minus the value in each image. An unusable image leaves the map empty and events
 * unchanged. Further tests address the map, the loader and the log output directly.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/Log1.h"
#include "dp/stages/CalibrationLoadFailure.h"
#include "dp/stages/support/StageFactory.h"
#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "support/TiffFixture.h"

using namespace stage_tests;

namespace {

using TimeCalibration = Stage<dp::one::DataElementAcceptorDecoTimeCalibration>;
using XYCalibration = Stage<dp::one::DataElementAcceptorDecoXYCalibration>;

// The image must be in place before this call. A missing one does not make it fail; the stage then
// has an empty map.
std::unique_ptr<TimeCalibration> time_stage(RecordingAcceptor::Record& record,
                                            const std::string& file = "cal_time.tif") {
    return make_stage<dp::one::DataElementAcceptorDecoTimeCalibration>(record, [&](auto& p) { p.file_name = file; });
}

std::unique_ptr<XYCalibration> xy_stage(RecordingAcceptor::Record& record) {
    return make_stage<dp::one::DataElementAcceptorDecoXYCalibration>(record, [](auto& p) {
        p.x_file_name = "cal_x.tif";
        p.y_file_name = "cal_y.tif";
    });
}

// A width x height image of 128 (no shift) but at the pixels given.
void write_shift_image(const std::string& name, uint32_t width, uint32_t height,
                       const std::vector<std::tuple<uint32_t, uint32_t, double>>& pixels, uint16_t bits = 8) {
    // Values are stored row by row, x + y * width. The listed pixels must lie inside the image, as
    // nothing checks them here. Values above 255 need 16 bits.
    std::vector<double> values(width * height, 128);
    for (const auto& [x, y, v] : pixels) values[x + y * width] = v;
    write_tiff(name, width, height, values, SAMPLEFORMAT_UINT, bits);
}

// Where an event at (x, y) with sum 100 leaves a stage.
std::tuple<int32_t, int32_t, uint64_t> pass(dp::iDataElementAcceptor& stage, RecordingAcceptor::Record& record,
                                            int32_t x, int32_t y) {
    // Negative coordinates travel as unsigned numbers and are cast back afterwards: -1 goes in as
    // 0xFFFFFFFF and comes out as -1. The result is the newest recorded event, so the stage must
    // have forwarded it by the time the call returns.
    stage.accept_dld(dld(100, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
    const dp::DldDataElement& out = record.dld.back();
    return {static_cast<int32_t>(out.dif1), static_cast<int32_t>(out.dif2), out.sum};
}

} // namespace

TEST(TimeCalibration, subtracts_the_offset_of_the_pixel_and_leaves_events_off_the_image_alone) {
    ScratchCurrentDirectory dir;
    write_tiff("cal_time.tif", 2, 2, {1, 2, 3, 4});
    RecordingAcceptor::Record record;
    auto stage = time_stage(record);
    EXPECT_EQ(stage->decorator().map().width(), 2);
    EXPECT_EQ(stage->decorator().map().height(), 2);
    struct Case {
        int32_t x, y;
        uint64_t sum;
    };
    // The image holds 1, 2 in its first row and 3, 4 in its second, so (1, 0) gives 100 - 2 = 98
    // and (0, 1) gives 100 - 3 = 97. The extreme coordinates would overflow in an index worked out
    // before the range check.
    const std::vector<Case> cases = {{0, 0, 99},  {1, 0, 98},   {0, 1, 97},
                                     {1, 1, 96},  {2, 0, 100},  {-1, 0, 100},
                                     {0, 2, 100}, {0, -1, 100}, {INT32_MIN, INT32_MAX, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(pass(*stage, record, c.x, c.y), std::make_tuple(c.x, c.y, c.sum));
    }
}

TEST(TimeCalibration, a_missing_or_unusable_image_leaves_every_event_unchanged) {
    struct Case {
        const char* what;
        void (*write)();
    };
    // The last two files are real TIFF images, refused for their sample layout rather than for
    // being unreadable.
    const std::vector<Case> cases = {
        {"no image", [] {}},
        {"not a TIFF file", [] { std::ofstream("cal_time.tif") << "not an image"; }},
        {"three samples per pixel",
         [] {
             write_tiff("cal_time.tif", 2, 2, {1, 2, 3, 4}, SAMPLEFORMAT_UINT, 16, 3);
         }},
        {"64-bit samples",
         [] {
             write_tiff("cal_time.tif", 2, 2, {1, 2, 3, 4}, SAMPLEFORMAT_IEEEFP, 64);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps the file of the case before from being loaded.
        ScratchCurrentDirectory dir;
        c.write();
        RecordingAcceptor::Record record;
        auto stage = time_stage(record);
        EXPECT_EQ(stage->decorator().map().width(), 0);
        EXPECT_EQ(stage->decorator().map().height(), 0);
        // Both events would lie on the 2 x 2 image, had it been accepted.
        for (int32_t x : {0, 1}) EXPECT_EQ(pass(*stage, record, x, x), std::make_tuple(x, x, uint64_t{100}));
    }
}

TEST(TimeCalibrationMap, refuses_negative_sizes_and_ignores_pixels_outside_its_size) {
    dp::one::TimeCalibrationMap map;
    // Both sizes are negative when taken as signed 32-bit numbers. A refused size must leave the
    // map empty, as the width shows.
    EXPECT_THROW(map.set_size(0x80000000u, 1), dp::one::CalibrationLoadFailure);
    EXPECT_THROW(map.set_size(1, 0xFFFFFFFFu), dp::one::CalibrationLoadFailure);
    EXPECT_EQ(map.width(), 0);
    map.set_size(2, 1);
    // In a map of 2 x 1 both (2, 0) and (0, 1) work out to index 2, just past the last cell.
    // UINT32_MAX is -1 as a signed number, which a check of the upper bound alone would let
    // through.
    map.put(2, 0, 9);
    map.put(0, 1, 9);
    map.put(UINT32_MAX, UINT32_MAX, 9);
    map.put(1, 0, 5);
    EXPECT_EQ(map.offset(0, 0), 0);
    EXPECT_EQ(map.offset(1, 0), 5);
    // Reading outside the map gives 0, which leaves the event's sum as it is.
    EXPECT_EQ(map.offset(2, 0), 0);
    EXPECT_EQ(map.offset(0, 1), 0);
}

TEST(XYCalibration, moves_only_pixels_where_either_image_differs_from_128) {
    struct Case {
        const char* what;
        std::vector<std::tuple<uint32_t, uint32_t, double>> x_pixels;
        std::vector<std::tuple<uint32_t, uint32_t, double>> y_pixels;
        int32_t x, y;
        int32_t out_x, out_y;
    };
    // The shift is 128 minus the image's value: 130 moves x from 5 to 3, and 0 moves y from 1 to
    // 129. Values above 255 count as 255, so 1000 shifts by -127, from 4 to -123. Results may be
    // negative. The second case swaps x and y to catch a transposed lookup.
    const std::vector<Case> cases = {
        {"x image 130", {{5, 6, 130}}, {}, 5, 6, 3, 6},
        {"x image 130, another pixel", {{5, 6, 130}}, {}, 6, 5, 6, 5},
        {"y image 0", {}, {{1, 1, 0}}, 1, 1, 1, 129},
        {"both images", {{2, 3, 100}}, {{2, 3, 200}}, 2, 3, 30, -69},
        {"255 and above shift by -127", {{4, 4, 1000}}, {{4, 4, 255}}, 4, 4, -123, -123},
        {"an event off the images", {{5, 6, 130}}, {}, -1, 6, -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchCurrentDirectory dir;
        // With 16-bit samples the value 1000 can be stored; 8 bits would not hold it.
        write_shift_image("cal_x.tif", 8, 8, c.x_pixels, 16);
        write_shift_image("cal_y.tif", 8, 8, c.y_pixels, 16);
        RecordingAcceptor::Record record;
        auto stage = xy_stage(record);
        EXPECT_EQ(pass(*stage, record, c.x, c.y), std::make_tuple(c.out_x, c.out_y, uint64_t{100}));
    }
}

TEST(XYCalibration, either_image_missing_or_broken_leaves_the_stage_without_shifts) {
    struct Case {
        const char* what;
        bool x_image;
        bool y_image;
        bool broken_y;
    };
    const std::vector<Case> cases = {
        {"no y image", true, false, false},
        {"no x image", false, true, false},
        {"neither", false, false, false},
        {"a y image that is no TIFF", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchCurrentDirectory dir;
        if (c.x_image) write_shift_image("cal_x.tif", 8, 8, {{5, 6, 130}});
        if (c.y_image) write_shift_image("cal_y.tif", 8, 8, {{5, 6, 0}});
        // These are the first three bytes of a little-endian TIFF header, so the file begins like
        // an image and then breaks off.
        if (c.broken_y) std::ofstream("cal_y.tif") << "II*";
        RecordingAcceptor::Record record;
        auto stage = xy_stage(record);
        // One good image is not enough: the x image alone would move (5, 6) to (3, 6), but the map
        // stays empty and the event passes unchanged.
        EXPECT_EQ(stage->decorator().map().size(), 0u);
        EXPECT_EQ(pass(*stage, record, 5, 6), std::make_tuple(5, 6, uint64_t{100}));
    }
}

namespace {

// Keeps the loader's deliveries in the order they arrive and counts its failures, so tests can
// check both without a stage.
class RecordingLoadResult final : public dp::one::iXYCalibLoadResult {
public:
    void put(uint32_t x, uint32_t y, int32_t dx, int32_t dy) override { puts.emplace_back(x, y, dx, dy); }
    void fail() override { ++failures; }

    std::vector<std::tuple<uint32_t, uint32_t, int32_t, int32_t>> puts;
    int failures = 0;
};

} // namespace

TEST(XYCalibrationLoad, merges_both_images_in_the_order_of_x_then_y) {
    ScratchCurrentDirectory dir;
    write_shift_image("cal_x.tif", 4, 4, {{3, 0, 127}, {1, 2, 129}, {1, 1, 130}});
    write_shift_image("cal_y.tif", 4, 4, {{1, 2, 125}, {0, 3, 131}});
    RecordingLoadResult result;
    dp::one::load_xy_calibration("cal_x.tif", "cal_y.tif", result);
    EXPECT_EQ(result.failures, 0);
    using Put = std::tuple<uint32_t, uint32_t, int32_t, int32_t>;
    // Only pixels that differ from 128 in at least one image are delivered, and the other image
    // then adds a shift of 0. Pixel (1, 2) is in both: 128 - 129 = -1 and 128 - 125 = 3. It comes
    // after (1, 1) because x is compared before y.
    EXPECT_EQ(result.puts, (std::vector<Put>{{0, 3, 0, -3}, {1, 1, -2, 0}, {1, 2, -1, 3}, {3, 0, 1, 0}}));
}

TEST(XYCalibrationLoad, a_failed_image_delivers_nothing_but_one_failure) {
    ScratchCurrentDirectory dir;
    write_shift_image("cal_x.tif", 4, 4, {{1, 1, 130}});
    RecordingLoadResult result;
    // The x image is valid and has a shift to give, but the y image does not exist. Nothing may be
    // delivered until both have been read.
    dp::one::load_xy_calibration("cal_x.tif", "cal_y.tif", result);
    EXPECT_EQ(result.failures, 1);
    EXPECT_TRUE(result.puts.empty());
}

TEST(CalibrationStages, an_unreadable_image_is_logged_once_at_info_level) {
    // The message goes to stderr, so the stage is built in a child process whose output can be
    // captured. The level is set before the stage is made, since the message comes while it loads.
    const std::string time_log = stderr_of_child([] {
        log1_levels(Log1::kInfo);
        ScratchCurrentDirectory dir;
        RecordingAcceptor::Record record;
        time_stage(record);
    });
    EXPECT_EQ(time_log, "(II): wrong time calibration file!\n");
    const std::string xy_log = stderr_of_child([] {
        log1_levels(Log1::kInfo);
        ScratchCurrentDirectory dir;
        // The y image is left out; the pair must produce one line, not one for each image.
        write_shift_image("cal_x.tif", 4, 4, {{1, 1, 130}});
        RecordingAcceptor::Record record;
        xy_stage(record);
    });
    EXPECT_EQ(xy_log, "(II): wrong xy calibration file!\n");
}

TEST(CalibrationStages, readable_images_log_nothing) {
    const std::string log = stderr_of_child([] {
        log1_levels(Log1::kInfo);
        ScratchCurrentDirectory dir;
        write_tiff("cal_time.tif", 2, 2, {1, 2, 3, 4});
        write_shift_image("cal_x.tif", 4, 4, {{1, 1, 130}});
        // An image of nothing but 128 shifts no pixel but is still readable, so it must not be
        // reported like a missing one.
        write_shift_image("cal_y.tif", 4, 4, {});
        RecordingAcceptor::Record record;
        time_stage(record);
        xy_stage(record);
    });
    EXPECT_EQ(log, "");
}
