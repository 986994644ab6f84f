/*
 * Tests the point arithmetic by itself and then the stage that applies it to DLD positions. The
 * arithmetic works on doubles and is compared within a tolerance; the stage adds a dither from its
 * table to each integer position, transforms it, rounds down and holds the result in the int
 * range. The dither index is state that moves on with every DLD element, so the tests compare it
 * as well, for single elements, for a run and for TDC elements that must leave it alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dp/stages/PointTransformations.h"
#include "dp/stages/support/StageFactory.h"

using namespace stage_tests;

namespace {

// Centres 0, stretches and pixel sizes 1, radial minimum 1000 and factor
// 10000: the pair (3, 4) has r = 5 and l = 4.
dp::one::PointTransformationSettings radial(int32_t strength) {
    dp::one::PointTransformationSettings s;
    s.radial_strength = strength;
    s.radial_minimum = 1000;
    s.radial_factor = 10000;
    return s;
}

} // namespace

TEST(PointTransformations, radial_widening_grows_with_the_strength_and_stretch_and_rotation_follow) {
    struct Case {
        const char* what;
        dp::one::PointTransformationSettings settings;
        double x, y;
        double out_x, out_y;
    };
    // Takes the settings by value, so each case changes a copy of its own.
    auto with = [](dp::one::PointTransformationSettings s, auto change) {
        change(s);
        return s;
    };
    // In the strength cases m is 1 + l to the power 2^(strength - 1), with l = 4: 4 + 1 = 5, 16 +
    // 1 = 17, 256 + 1 = 257 and 65536 + 1 = 65537. Both coordinates are multiplied by m, so (3, 4)
    // becomes (15, 20) at strength 1. About the centre (10, 20) the pair (13, 24) has the same
    // offset (3, 4), which widens to (15, 20) and lands at (25, 40).
    const std::vector<Case> cases = {
        {"radial strength 1 (m = 5)", radial(1), 3, 4, 15, 20},
        {"radial strength 2 (m = 17)", radial(2), 3, 4, 51, 68},
        {"radial strength 3 (m = 257)", radial(3), 3, 4, 771, 1028},
        {"radial strength 4 (m = 65537)", radial(4), 3, 4, 196611, 262148},
        {"radial strength -1 widens as 1", radial(-1), 3, 4, 15, 20},
        {"inside the radial minimum only the stretch applies",
         with(radial(1), [](auto& s) { s.x_stretch = s.y_stretch = 2; }), 0.3, 0.4, 0.6, 0.8},
        {"about a centre", with(radial(1), [](auto& s) { s.x_centre = 10, s.y_centre = 20; }), 13, 24, 25, 40},
        {"plain stretch",
         with(dp::one::PointTransformationSettings{}, [](auto& s) { s.x_stretch = 2, s.y_stretch = 3; }), 3, 4, 6,
         12},
        {"stretch, then a quarter turn",
         with(dp::one::PointTransformationSettings{},
              [](auto& s) { s.x_stretch = 2, s.y_stretch = 2, s.rotation_angle = M_PI / 2; }),
         3, 4, -8, 6},
        {"a rotation below 1e-5 rad is left out",
         with(dp::one::PointTransformationSettings{}, [](auto& s) { s.rotation_angle = 0.9e-5; }), 1e6, 0, 1e6, 0},
        // No radius to widen from: the stretch about the centre only, not a
        // division by zero.
        {"radial minimum 0", with(radial(1), [](auto& s) { s.radial_minimum = 0; }), 3, 4, 3, 4},
        // Only 0 is guarded: below 0 the widening runs as given, with
        // l = 5000 / -5 - 1 = -1001, squared at strength 2, m = 1002002.
        {"negative radial minimum", with(radial(2), [](auto& s) { s.radial_minimum = -5; }), 3, 4, 3006006, 4008008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto points = dp::one::make_point_transformations(c.settings);
        double x = c.x;
        double y = c.y;
        points->apply(x, y);
        // The tolerance is relative for large results and 1e-9 for those up to 1. In the case of
        // the rotation left out, y is expected to be 0, so the tight bound catches a turn of
        // 0.9e-5, which would move y to about 9.
        EXPECT_NEAR(x, c.out_x, 1e-9 * std::max(1.0, std::fabs(c.out_x)));
        EXPECT_NEAR(y, c.out_y, 1e-9 * std::max(1.0, std::fabs(c.out_y)));
    }
}

TEST(PointTransformations, a_rotation_above_1e_5_rad_turns_the_pair) {
    dp::one::PointTransformationSettings s;
    s.rotation_angle = 2e-5;
    const auto points = dp::one::make_point_transformations(s);
    double x = 1e6;
    double y = 0;
    points->apply(x, y);
    // For so small an angle the sine is nearly the angle itself: 1e6 * 2e-5 = 20.
    EXPECT_NEAR(y, 20.0, 1e-6);
}

TEST(Transformation, dither_table_holds_fifteen_bit_fractions_below_one) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoTransformation>(record);
    const std::vector<double>& table = stage->decorator().dither_table();
    // One entry for each value of the 16-bit index, so the index can wrap by itself and still stay
    // inside the table.
    ASSERT_EQ(table.size(), 65536u);
    double sum = 0;
    for (double v : table) {
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        // Multiplying by a power of two is exact in a double, so a whole product proves that the
        // entry is a multiple of 1/32768.
        ASSERT_EQ(v * 32768, std::floor(v * 32768));
        sum += v;
    }
    // Not one repeated value: the mean of a spread over [0, 1).
    EXPECT_NEAR(sum / table.size(), 0.5, 0.05);
}

TEST(Transformation, without_stretch_or_rotation_every_position_stays_in_its_bin_across_the_dither_wrap) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoTransformation>(record);
    // Negative positions tell rounding down from cutting off: -5 + 0.5 is -4.5, which floors to -5
    // but truncates to -4. The two ends of the range show that the dither pushes neither of them
    // out.
    const std::vector<int32_t> positions = {0, 1, -1, -5, 255, INT32_MAX, INT32_MIN};
    // Two dither draws per event: 40000 events run the index past its wrap.
    constexpr int kEvents = 40000;
    for (int i = 0; i < kEvents; ++i) {
        const int32_t x = positions[i % positions.size()];
        // Three places further on in a list of seven different values, so x and y differ in each
        // event and a swap would be noticed.
        const int32_t y = positions[(i + 3) % positions.size()];
        stage->accept_dld(dld(i, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        ASSERT_EQ(static_cast<int32_t>(record.dld.back().dif1), x) << "event " << i;
        ASSERT_EQ(static_cast<int32_t>(record.dld.back().dif2), y) << "event " << i;
        ASSERT_EQ(record.dld.back().sum, static_cast<uint64_t>(i));
    }
    // 80000 draws leave the index at 80000 - 65536 = 14464.
    EXPECT_EQ(stage->decorator().dither_index(), static_cast<uint16_t>(2 * kEvents));

    // The same events in one run.
    RecordingAcceptor::Record run_record;
    auto run_stage = make_stage<dp::one::DataElementAcceptorDecoTransformation>(run_record);
    std::vector<dp::DldDataElement> run;
    // The recorded elements can serve as input again, because the loop above has shown that their
    // positions and sums came out as they went in.
    for (int i = 0; i < kEvents; ++i) run.push_back(record.dld[static_cast<size_t>(i)]);
    run_stage->accept_dld_run(run.data(), run.size());
    ASSERT_EQ(run_record.dld.size(), record.dld.size());
    for (size_t i = 0; i < record.dld.size(); ++i) {
        ASSERT_EQ(run_record.dld[i].dif1, record.dld[i].dif1) << "event " << i;
        ASSERT_EQ(run_record.dld[i].dif2, record.dld[i].dif2) << "event " << i;
    }
    // Unstretched positions come out the same whatever dither they get, so the comparisons above
    // cannot show how much was drawn. The index can: the run must have moved it as far as the
    // single elements did.
    EXPECT_EQ(run_stage->decorator().dither_index(), static_cast<uint16_t>(2 * kEvents));
}

TEST(Transformation, stretched_positions_get_the_dither_before_the_floor) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoTransformation>(record, [](auto& p) {
        p.settings.x_stretch = 4;
        p.settings.y_stretch = 4;
    });
    const std::vector<double>& table = stage->decorator().dither_table();
    for (int i = 0; i < 100; ++i) {
        stage->accept_dld(dld(0, 10, 20));
        // With the dither added first, 10 can land anywhere from 40 to 43: an entry of 0.5 gives
        // floor(10.5 * 4) = 42. Added after the stretch it would give 40 each time. Event i takes
        // entry 2i for x and the one after it for y.
        EXPECT_EQ(record.dld.back().dif1, static_cast<uint32_t>(std::floor((10 + table[2 * i]) * 4)));
        EXPECT_EQ(record.dld.back().dif2, static_cast<uint32_t>(std::floor((20 + table[2 * i + 1]) * 4)));
    }
}

TEST(Transformation, positions_beyond_the_int_range_are_held_at_its_ends) {
    struct Case {
        const char* what;
        double stretch;
        int32_t x;
        int32_t y;
    };
    // C++ leaves the conversion of a double to int32_t undefined when the value does not fit or is
    // not a number, so the limits must be applied before the cast. A stretch of 1e12 takes 100 to
    // about 1e14; a result that is not a number goes to the lower end.
    const std::vector<Case> cases = {
        {"huge stretch", 1e12, INT32_MAX, INT32_MAX},
        {"huge negative stretch", -1e12, INT32_MIN, INT32_MIN},
        {"not a number", std::nan(""), INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAcceptor::Record record;
        auto stage = make_stage<dp::one::DataElementAcceptorDecoTransformation>(record, [&](auto& p) {
            p.settings.x_stretch = c.stretch;
            p.settings.y_stretch = c.stretch;
        });
        stage->accept_dld(dld(0, 100, 100));
        ASSERT_EQ(record.dld.size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(record.dld[0].dif1), c.x);
        EXPECT_EQ(static_cast<int32_t>(record.dld[0].dif2), c.y);
    }
}

TEST(Transformation, tdc_elements_pass_unchanged_and_take_no_dither) {
    RecordingAcceptor::Record record;
    // The stretch keeps the stage from being neutral, so a time that comes out unchanged was
    // really left alone.
    auto stage =
        make_stage<dp::one::DataElementAcceptorDecoTransformation>(record, [](auto& p) { p.settings.x_stretch = 3; });
    stage->accept_tdc(tdc(9));
    ASSERT_EQ(record.tdc.size(), 1u);
    EXPECT_EQ(record.tdc[0].time_data, 9u);
    // An index moved by TDC elements would make the dither of later DLD elements depend on how the
    // two kinds are mixed.
    EXPECT_EQ(stage->decorator().dither_index(), 0u);
}
