// The plain transformation of delay-line positions and the choice of the
// transformation by device kind. Positions are dithered before the real
// arithmetic, so results are checked against the set a dither in [0, 1) can
// give.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TransformTestSupport.h"
#include "config/IConfiguration.h"
#include "core/errors.h"
#include "device/iTransformation.h"
#include "dp/transform/Dither.h"
#include "dp/transform/MakeTransformation.h"
#include "dp/transform/TransformSteps.h"
#include "dp/transform/Transformation.h"
#include "dp/transform/Transformation4Q.h"
#include "dp/transform/Transformation8S.h"
#include "dp/transform/TransformationMLTable.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

using namespace transform_test;

Outcomes run(dp::Transformation& t, const dp::DelayLineSettings& dld, int x, int y, bool second_layer = false) {
    return outcomes(x, y, [&](int& tx, int& ty) { t.apply(dld, tx, ty, second_layer, 0); });
}

bool within(const Outcomes& seen, int x_lo, int x_hi, int y_lo, int y_hi) {
    for (const auto& [x, y] : seen) {
        if (x < x_lo || x > x_hi || y < y_lo || y > y_hi) return false;
    }
    return true;
}

std::string describe(const Outcomes& seen) {
    std::string text;
    for (const auto& [x, y] : seen) text += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    return text;
}

TEST(Transformation, at_its_defaults_without_a_grid_keeps_every_position) {
    ScratchCurrentDirectory scratch;
    dp::Transformation t(vocabulary::kDevType2DDLD, true);
    EXPECT_FALSE(t.grid().loaded());
    const dp::DelayLineSettings dld = dld_block();
    const int positions[][2] = {{0, 0}, {3, 7}, {-5, -9}, {4095, 2047}, {INT_MAX, INT_MIN}};
    for (const auto& p : positions) {
        SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
        EXPECT_EQ(run(t, dld, p[0], p[1]), (Outcomes{{p[0], p[1]}}));
    }
}

TEST(Transformation, stretch_and_rotation) {
    ScratchCurrentDirectory scratch;
    dp::Transformation t(vocabulary::kDevType2DDLD, true);
    const struct {
        const char* name;
        params_test::Entries keys;
        int x, y;
        int x_lo, x_hi, y_lo, y_hi;
    } cases[] = {
        // (10 + d) x 2, (4 + d) x 0.5.
        {"stretch", {{"DLD:StretchX", "2"}, {"DLD:StretchY", "0.5"}}, 10, 4, 20, 21, 2, 2},
        {"stretch_in_percent", {{"DLD:StretchOld", "1"}, {"DLD:StretchX", "300"}}, 10, 4, 30, 32, 4, 4},
        // (10, 0) turned by 90 degrees lies at about (0, 10).
        {"rotation_by_90_degrees", {{"DLD:RotationPhi", "90"}}, 10, 0, -1, 0, 10, 10},
        {"rotation_by_180_degrees", {{"DLD:RotationPhi", "180"}}, 10, 20, -11, -10, -21, -20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcomes seen = run(t, dld_block(c.keys), c.x, c.y);
        EXPECT_TRUE(within(seen, c.x_lo, c.x_hi, c.y_lo, c.y_hi)) << describe(seen);
    }
}

// Beyond the radial minimum the distance from the centre grows by
// m = l x factor / 10000 + 1, with l = R x 1000 / minimum - 1 squared once
// per strength step above 1.
TEST(Transformation, radial_correction_by_strength) {
    ScratchCurrentDirectory scratch;
    dp::Transformation t(vocabulary::kDevType2DDLD, true);
    for (int strength = 1; strength <= 4; ++strength) {
        SCOPED_TRACE(strength);
        // Centre (1000, 2000), minimum 100 x 1000, factor 10000: an event
        // 300 to the right has l = 2 and moves to 300 x (2^(2^(n-1)) + 1).
        const std::string n = std::to_string(strength);
        const dp::DelayLineSettings dld = dld_block({{"DLD:RStrength", n.c_str()},
                                                     {"DLD:RMin", "100000"},
                                                     {"DLD:RFactor", "10000"},
                                                     {"DLD:ROffsetX", "1000"},
                                                     {"DLD:ROffsetY", "2000"}});
        const Outcomes seen = run(t, dld, 1300, 2000);
        // The dither's reach: R up to about 301, l up to about 2.01.
        const int power = 1 << (strength - 1);
        const double m_lo = std::pow(2.0, power) + 1.0;
        const double m_hi = std::pow(2.0101, power) + 1.0;
        EXPECT_TRUE(within(seen, static_cast<int>(1000 + 300 * m_lo), static_cast<int>(1000 + 301 * m_hi), 2000,
                           static_cast<int>(2000 + m_hi)))
            << describe(seen);
    }
    // Inside the minimum only the stretch about the centre acts.
    const dp::DelayLineSettings inside = dld_block({{"DLD:RStrength", "1"},
                                                    {"DLD:RMin", "500000"},
                                                    {"DLD:RFactor", "10000"},
                                                    {"DLD:StretchX", "2"},
                                                    {"DLD:ROffsetX", "1000"}});
    EXPECT_TRUE(within(run(t, inside, 1100, 0), 1200, 1202, 0, 0));
}

TEST(Transformation, radial_cut_sends_far_events_off_the_image) {
    ScratchCurrentDirectory scratch;
    dp::Transformation t(vocabulary::kDevType2DDLD, true);
    const struct {
        const char* name;
        params_test::Entries keys;
        bool second_layer;
        int x, y;
        bool cut;
    } cases[] = {
        {"inside", {{"DLD:RCut", "50000"}}, false, 30, 30, false},
        {"outside", {{"DLD:RCut", "50000"}}, false, 40, 40, true},
        {"cut_off_at_200000", {{"DLD:RCut", "200000"}}, false, 4000, 4000, false},
        {"cut_of_0_is_off", {{"DLD:RCut", "0"}}, false, 4000, 4000, false},
        // The shift, binned, moves the tested position only.
        {"shift_moves_the_test_outside",
         {{"DLD:RCut", "50000"}, {"DLD:ShiftX", "80"}, {"DLD:HardwareBinningX", "4"}},
         false,
         31,
         0,
         true},
        {"boost_moves_the_second_layer_outside",
         {{"DLD:RCut", "50000"}, {"DLD:StretchBoost", "2"}},
         true,
         30,
         0,
         true},
        {"boost_leaves_the_first_layer", {{"DLD:RCut", "50000"}, {"DLD:StretchBoost", "2"}}, false, 30, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcomes seen = run(t, dld_block(c.keys), c.x, c.y, c.second_layer);
        if (c.cut) {
            EXPECT_EQ(seen, (Outcomes{{dp::kCutAway, dp::kCutAway}}));
        } else {
            EXPECT_TRUE(within(seen, c.x, c.x, c.y, c.y)) << describe(seen);
        }
    }
}

// A grid whose only correction sits at node (100, 0): an event picks it up
// when its grid position (moved by the pre-offset and shift) lands there.
TEST(Transformation, grid_correction_is_looked_up_where_the_stream_kind_places_the_event) {
    ScratchCurrentDirectory scratch;
    write_file("cal_xyt.txt", "0 0 0 0\n100 0 10 -20\n200 0 0 0\n0 100 0 0\n");
    const struct {
        const char* name;
        int type;
        bool dld_stream;
        params_test::Entries keys;
        bool corrected;
    } cases[] = {
        {"no_offsets", vocabulary::kDevType2DDLD, true, {}, false},
        {"pre_offset", vocabulary::kDevType2DDLD, true, {{"DLD:TimeDif1Min", "-100"}}, true},
        {"shift", vocabulary::kDevType2DDLD, true, {{"DLD:ShiftX", "100"}}, true},
        {"binned_pre_offset_and_shift_in_a_dld_stream",
         vocabulary::kDevType2DDLD,
         true,
         {{"DLD:TimeDif1Min", "-100"}, {"DLD:ShiftX", "100"}, {"DLD:HardwareBinningX", "2"}},
         true},
        {"unbinned_in_a_tdc_stream",
         vocabulary::kDevType2DDLD,
         false,
         {{"DLD:TimeDif1Min", "-100"}, {"DLD:ShiftX", "100"}, {"DLD:HardwareBinningX", "2"}},
         false},
        {"tdc_stream_pre_offset", vocabulary::kDevType2DDLD, false, {{"DLD:TimeDif1Min", "-100"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dp::Transformation t(c.type, c.dld_stream);
        ASSERT_TRUE(t.grid().loaded());
        const Outcomes seen = run(t, dld_block(c.keys), 0, 0);
        // Within one unit of node (100, 0) the correction is 9.9 to 10 and
        // -19.8 to -20; far from it at most 0.1 and 0.2.
        if (c.corrected) {
            EXPECT_TRUE(within(seen, 9, 10, -20, -19)) << describe(seen);
        } else {
            EXPECT_TRUE(within(seen, 0, 1, -1, 0)) << describe(seen);
        }
    }
}

TEST(Transformation, eight_segment_kind_takes_no_shift_into_the_grid_position) {
    ScratchCurrentDirectory scratch;
    write_file("cal_xyt.txt", "0 0 0 0\n100 0 10 -20\n200 0 0 0\n0 100 0 0\n");
    dp::Transformation t(vocabulary::kDevType8SDLD, true);
    const Outcomes shifted = run(t, dld_block({{"DLD:ShiftX", "100"}}), 0, 0);
    EXPECT_TRUE(within(shifted, 0, 1, -1, 0)) << describe(shifted);
    const Outcomes offset = run(t, dld_block({{"DLD:TimeDif1Min", "-100"}}), 0, 0);
    EXPECT_TRUE(within(offset, 9, 10, -20, -19)) << describe(offset);
}

// A 1DDLD device blends along x within the row of the position itself: the
// row above does not count.
TEST(Transformation, one_dimensional_kind_interpolates_along_x_only) {
    ScratchCurrentDirectory scratch;
    write_file("cal_xyt.txt", "0 0 4 0\n10 0 4 0\n0 10 8 0\n10 10 8 0\n");
    const dp::DelayLineSettings dld = dld_block();
    dp::Transformation one(vocabulary::kDevType1DDLD, true);
    EXPECT_TRUE(within(run(one, dld, 2, 5), 6, 6, 5, 5));
    dp::Transformation two(vocabulary::kDevType2DDLD, true);
    const Outcomes blended = run(two, dld, 2, 5);
    EXPECT_TRUE(within(blended, 8, 9, 5, 5)) << describe(blended);
}

TEST(Transformation, corrections_beyond_the_int_range_are_held_to_it) {
    ScratchCurrentDirectory scratch;
    write_file("cal_xyt.txt", "0 0 1e38 -1e38\n10 0 1e38 -1e38\n0 10 1e38 -1e38\n10 10 1e38 -1e38\n20 0 nan nan\n");
    dp::Transformation t(vocabulary::kDevType2DDLD, true);
    const dp::DelayLineSettings dld = dld_block();
    EXPECT_EQ(run(t, dld, 0, 0), (Outcomes{{INT_MAX, INT_MIN}}));
    EXPECT_EQ(run(t, dld, 20, 0), (Outcomes{{INT_MIN, INT_MIN}}));
}

TEST(Transformation, a_grid_file_that_cannot_be_taken_refuses_the_transformation) {
    ScratchCurrentDirectory scratch;
    write_file("cal_xyt.txt", "0 0 0 0\n1 1 0 0\n1000000 1000000 0 0\n");
    EXPECT_THROW(dp::Transformation(vocabulary::kDevType2DDLD, true), error::BadConfigurationFile);
    EXPECT_THROW(dp::Transformation8S(vocabulary::kDevType8SDLD, true), error::BadConfigurationFile);
    IConfiguration config;
    EXPECT_THROW(dp::make_transformation(device_of_type(vocabulary::kDevTypeTDC), config, false),
                 error::BadConfigurationFile);
}

// A run of positions goes through the same steps in the same order as one
// call each: from the same dither state (each thread starts its own at the
// same seed) both give the same positions. A run with the stretch alone
// takes a shorter road of its own.
TEST(Transformation, a_run_gives_what_one_call_per_position_gives) {
    const struct {
        const char* name;
        params_test::Entries entries;
        int origin;
        // Draws taken before, so that a run starts anywhere in a batch.
        size_t drawn_before;
    } cases[] = {
        {"stretch and rotation", {{"DLD:StretchX", "1.7"}, {"DLD:StretchY", "0.9"}, {"DLD:RotationPhi", "12"}}, 0, 0},
        {"stretch alone, negative positions", {{"DLD:StretchX", "1.7"}, {"DLD:StretchY", "0.9"}}, -512, 0},
        {"stretch alone, past the int range", {{"DLD:StretchX", "5e6"}, {"DLD:StretchY", "-5e6"}}, -512, 0},
        {"stretch alone, infinite", {{"DLD:StretchX", "inf"}, {"DLD:StretchY", "-inf"}}, -512, 0},
        {"stretch alone, not a number", {{"DLD:StretchX", "nan"}, {"DLD:StretchY", "-0.3"}}, -512, 0},
        {"stretch alone, just below one, an odd draw before",
         {{"DLD:StretchX", "0.9"}, {"DLD:StretchY", "0.999999"}},
         3000,
         1},
        {"stretch alone, at the top of the int range",
         {{"DLD:StretchX", "1"}, {"DLD:StretchY", "1.0000001"}},
         INT_MAX - 1023,
         77},
        {"stretch alone, at the bottom of the int range",
         {{"DLD:StretchX", "0.5"}, {"DLD:StretchY", "1.0000001"}},
         INT_MIN,
         255},
        {"stretch alone, negative stretches", {{"DLD:StretchX", "-0.9"}, {"DLD:StretchY", "-1"}}, -700, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchCurrentDirectory scratch;
        dp::Transformation t(vocabulary::kDevType2DDLD, true);
        const dp::DelayLineSettings dld = dld_block(c.entries);
        // More than one chunk of dither and more than one batch of draws.
        constexpr size_t kCount = 301;
        std::vector<int> run_x(kCount), run_y(kCount), single_x(kCount), single_y(kCount);
        for (size_t k = 0; k < kCount; ++k) {
            run_x[k] = single_x[k] = c.origin + static_cast<int>(k * 37 % 1024);
            run_y[k] = single_y[k] = c.origin + static_cast<int>(k * 91 % 1024);
        }
        std::thread([&] {
            for (size_t k = 0; k < c.drawn_before; ++k) dp::position_dither();
            t.apply_run(dld, run_x.data(), run_y.data(), kCount, false, 0);
        }).join();
        std::thread([&] {
            for (size_t k = 0; k < c.drawn_before; ++k) dp::position_dither();
            for (size_t k = 0; k < kCount; ++k) t.apply(dld, single_x[k], single_y[k], false, 0);
        }).join();
        EXPECT_EQ(run_x, single_x);
        EXPECT_EQ(run_y, single_y);
    }
}

// A stretch of one and nothing else keeps every position whatever its
// dither, so the positions are left as they are: the stream of draws moves
// on as far as the dithering would have taken it, one call per position
// or one run.
TEST(Transformation, a_stretch_of_one_keeps_the_positions_and_passes_over_their_draws) {
    ScratchCurrentDirectory scratch;
    dp::Transformation t(vocabulary::kDevType2DDLD, true);
    const dp::DelayLineSettings dld = dld_block({{"DLD:StretchX", "1"}, {"DLD:StretchY", "1.0"}});
    const std::vector<int> xs = {0, -1, 5, INT_MAX, INT_MIN, 4095, -4096};
    const std::vector<int> ys = {INT_MIN, 3, -7, 0, INT_MAX, 2047, 1};
    // The draws after 2 * (one run + one call per position) on a fresh thread.
    dp::DitherStream reference;
    reference.skip(4 * xs.size());
    const double expected_next = reference.next();

    std::vector<int> run_x = xs, run_y = ys, single_x = xs, single_y = ys;
    double next = -1;
    std::thread([&] {
        t.apply_run(dld, run_x.data(), run_y.data(), xs.size(), false, 0);
        for (size_t k = 0; k < xs.size(); ++k) t.apply(dld, single_x[k], single_y[k], false, 0);
        next = dp::position_dither();
    }).join();
    EXPECT_EQ(run_x, xs);
    EXPECT_EQ(run_y, ys);
    EXPECT_EQ(single_x, xs);
    EXPECT_EQ(single_y, ys);
    EXPECT_EQ(next, expected_next);
}

TEST(TransformSteps, floor_to_int_rounds_down_and_holds_to_the_int_range) {
    const struct {
        double value;
        int expected;
    } cases[] = {
        {2.5, 2},
        {-2.5, -3},
        {-3.0, -3},
        {-0.5, -1},
        {-0.0, 0},
        {2147483646.5, 2147483646},
        {2147483647.0, INT_MAX},
        {1e300, INT_MAX},
        {-2147483647.5, INT_MIN},
        {-2147483648.0, INT_MIN},
        {-1e300, INT_MIN},
        {std::nan(""), INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(transform_steps::floor_to_int(c.value), c.expected) << c.value;
}

TEST(MakeTransformation, picks_the_transformation_of_the_device_kind) {
    IConfiguration config;
    const struct {
        int type;
        bool table_file;
        const char* expected;
    } cases[] = {
        {vocabulary::kDevTypeTDC, false, "plain"},      {vocabulary::kDevType1DDLD, false, "plain"},
        {vocabulary::kDevType1DDLD, true, "table"},     {vocabulary::kDevType2DDLD, true, "plain"},
        {vocabulary::kDevType3DDLD, false, "plain"},    {vocabulary::kDevTypeFLIM, false, "plain"},
        {vocabulary::kDevType8SDLD, false, "segments"}, {vocabulary::kDevType4QDLD, false, "quadrants"},
        {vocabulary::kDevType2DDLDHR, false, "plain"},  {-1, false, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.table_file ? " with cal_ml.cfg" : ""));
        ScratchCurrentDirectory scratch;
        if (c.table_file) write_file("cal_ml.cfg", "5 2.0 10\n");
        const std::unique_ptr<device::iTransformation> t =
            dp::make_transformation(device_of_type(c.type), config, true);
        const std::string kind = dynamic_cast<dp::Transformation*>(t.get())          ? "plain"
                                 : dynamic_cast<dp::TransformationMLTable*>(t.get()) ? "table"
                                 : dynamic_cast<dp::Transformation8S*>(t.get())      ? "segments"
                                 : dynamic_cast<dp::Transformation4Q*>(t.get())      ? "quadrants"
                                                                                     : "other";
        EXPECT_EQ(kind, c.expected);
    }
}

} // namespace
