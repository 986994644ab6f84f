// DLD section records: truncated time differences, geometry read partly as
// whole numbers, and the stretch record with its percent fields.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "typed_config_test_support.h"

namespace {

using typed_test::view_of;

// Builds a typed view from a few DLD texts at a time and compares the record fields with exact
// expected values, so that the conversion rule and the default of each key are pinned down. The
// rules differ by field: some texts are read as floating point and then cut to an int, some as
// whole numbers although the field is a double, and some as fixed words. Every view comes from a
// fresh view_of call, so no key set in one case can reach the next.
TEST(TypedConfigDld, TimeDifferencesAreTruncatedTowardZero) {
    // The text is read as a decimal floating-point number and then cut, which is why "1e3" gives
    // 1000 while "0x10" stops at the x and gives 0. Trailing text is ignored, and a text with no
    // leading number gives the default -4096.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"-100.9", -100},
        {"100.9", 100},
        {"-0.5", 0},
        {"1e3", 1000},
        {"0x10", 0},
        {"12abc", 12},
        {"abc", -4096},
        {"", -4096},
        // Beyond the int range: clamped rather than converted out of range.
        {"1e300", INT_MAX},
        {"-1e300", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483648.7", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_of({{"DLD:TimeDif1Min", c.text}})->dld().time_differences().time_dif1_min, c.expected)
            << c.text;
}

TEST(TypedConfigDld, GeometryReadsDetectorSizesAsWholeNumbers) {
    // pix_size_y is left out on purpose to show its default of 1.0 beside a value that is set. The
    // det_size keys go through the integer reader: "2.5" ends at the point and gives 2, and "0x10"
    // is taken as hexadecimal and gives 16, unlike in the time differences.
    const auto view = view_of({{"DLD:pix_size_x", "0.5"},
                               {"DLD:det_size_x", "512"},
                               {"DLD:det_size_y", "2.5"},
                               {"DLD:det_size_t", "0x10"}});
    const auto g = view->dld().detector_geometry();
    EXPECT_DOUBLE_EQ(g.pix_size_x, 0.5);
    EXPECT_DOUBLE_EQ(g.pix_size_y, 1.0);
    EXPECT_DOUBLE_EQ(g.det_size_x, 512.0);
    EXPECT_DOUBLE_EQ(g.det_size_y, 2.0);
    EXPECT_DOUBLE_EQ(g.det_size_t, 16.0);
}

TEST(TypedConfigDld, StretchRecordDefaults) {
    const auto s = view_of({})->dld().stretch();
    // The default of r_factor is 2, so it is halved here to fit among the fields that default to
    // 1.
    const double ones[] = {s.stretch_x,         s.stretch_y,     s.r_factor / 2,      s.stretch_x_percent,
                           s.stretch_y_percent, s.stretch_boost, s.stretch_boost_asy, s.stretch_xo_0,
                           s.stretch_xu_0,      s.stretch_yl_0,  s.stretch_yr_0,      s.stretch_xo_45,
                           s.stretch_xu_45,     s.stretch_yl_45, s.stretch_yr_45,     s.smear};
    for (double v : ones) EXPECT_DOUBLE_EQ(v, 1.0);
    const double zeros[] = {s.r_offset_x,   s.r_offset_y,   s.rotation_phi, s.offset_xo_0,
                            s.offset_xu_0,  s.offset_yl_0,  s.offset_yr_0,  s.offset_xo_45,
                            s.offset_xu_45, s.offset_yl_45, s.offset_yr_45};
    for (double v : zeros) EXPECT_DOUBLE_EQ(v, 0.0);
    EXPECT_EQ(s.r_strength, 0);
    EXPECT_DOUBLE_EQ(s.r_min, 200000.0);
    EXPECT_DOUBLE_EQ(s.r_cut, 200000.0);
}

// Each key lands in its own field; StretchX/StretchY also in percent.
TEST(TypedConfigDld, StretchRecordFields) {
    using S = config::iIniFileStaticTypedConfig::iDld::StretchParameters;
    // Pointers to members let one loop set a key and look at every listed field. StretchX and
    // StretchY are left out because each of them moves two fields, which the check on the other
    // fields would not allow for if they were added.
    const struct {
        const char* key;
        double S::*field;
    } fields[] = {
        {"DLD:RFactor", &S::r_factor},
        {"DLD:RMin", &S::r_min},
        {"DLD:ROffsetX", &S::r_offset_x},
        {"DLD:ROffsetY", &S::r_offset_y},
        {"DLD:RotationPhi", &S::rotation_phi},
        {"DLD:RCut", &S::r_cut},
        {"DLD:StretchBoost", &S::stretch_boost},
        {"DLD:StretchBoostAsy", &S::stretch_boost_asy},
        {"DLD:Stretch_Xo_0", &S::stretch_xo_0},
        {"DLD:Stretch_Xu_0", &S::stretch_xu_0},
        {"DLD:Stretch_Yl_0", &S::stretch_yl_0},
        {"DLD:Stretch_Yr_0", &S::stretch_yr_0},
        {"DLD:Stretch_Xo_45", &S::stretch_xo_45},
        {"DLD:Stretch_Xu_45", &S::stretch_xu_45},
        {"DLD:Stretch_Yl_45", &S::stretch_yl_45},
        {"DLD:Stretch_Yr_45", &S::stretch_yr_45},
        {"DLD:Offset_Xo_0", &S::offset_xo_0},
        {"DLD:Offset_Xu_0", &S::offset_xu_0},
        {"DLD:Offset_Yl_0", &S::offset_yl_0},
        {"DLD:Offset_Yr_0", &S::offset_yr_0},
        {"DLD:Offset_Xo_45", &S::offset_xo_45},
        {"DLD:Offset_Xu_45", &S::offset_xu_45},
        {"DLD:Offset_Yl_45", &S::offset_yl_45},
        {"DLD:Offset_Yr_45", &S::offset_yr_45},
        {"DLD:Smear", &S::smear},
    };
    const S defaults = view_of({})->dld().stretch();
    for (const auto& f : fields) {
        // -3.25 is exact in binary and equals none of the defaults, so a key that landed in a
        // neighbouring field would be noticed both where it is missing and where it arrived.
        const S s = view_of({{f.key, "-3.25"}})->dld().stretch();
        EXPECT_DOUBLE_EQ(s.*f.field, -3.25) << f.key;
        // Nothing else moved.
        for (const auto& other : fields) {
            if (other.field != f.field) {
                EXPECT_DOUBLE_EQ(s.*other.field, defaults.*other.field) << f.key;
            }
        }
    }

    // The percent fields are the plain values divided by 100, so 150 gives 1.5 and 50 gives 0.5,
    // while the plain fields keep the number as written. RStrength is read as a whole number, so
    // "2.5" gives 2.
    const S stretched =
        view_of({{"DLD:StretchX", "150"}, {"DLD:StretchY", "50"}, {"DLD:RStrength", "2.5"}})->dld().stretch();
    EXPECT_DOUBLE_EQ(stretched.stretch_x, 150.0);
    EXPECT_DOUBLE_EQ(stretched.stretch_x_percent, 1.5);
    EXPECT_DOUBLE_EQ(stretched.stretch_y, 50.0);
    EXPECT_DOUBLE_EQ(stretched.stretch_y_percent, 0.5);
    EXPECT_EQ(stretched.r_strength, 2);
}

TEST(TypedConfigDld, StretchOldTakesOnlyExactBoolWords) {
    // The comparison is case-sensitive and takes the whole word: "yes" is accepted but "Yes" is
    // not, and "true" is not one of the words. A word that is not recognised ends up false, the
    // same as an absent key.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"yes", true}, {"Y", true}, {"1", true}, {"Yes", false}, {"true", false}, {"NO", false}};
    for (const auto& c : cases)
        EXPECT_EQ(view_of({{"DLD:StretchOld", c.text}})->dld().stretch_old(), c.expected) << c.text;
    EXPECT_FALSE(view_of({})->dld().stretch_old());
}

} // namespace
