// The eight-segment transformation: segment corrections by type, smear and
// second-layer boost, the radial cut, and the grid. With a smear of 0 the
// dither vanishes and results are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TransformTestSupport.h"
#include "dp/transform/Transformation8S.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

using namespace transform_test;

// Collects the results of many draws from one starting position. A single outcome in the set
// therefore shows that no dither is left.
Outcomes run(dp::Transformation8S& t, const dp::DelayLineSettings& dld, int x, int y, bool second_layer,
             int segment) {
    return outcomes(x, y, [&](int& tx, int& ty) { t.apply(dld, tx, ty, second_layer, segment); });
}

// Distinct stretch and offset pairs on all eight sides, no smear.
params_test::Entries segment_keys() {
    // The stretches are distinct primes, so a result tells which pair was applied to which axis.
    return {{"DLD:Smear", "0"},          {"DLD:Stretch_Xo_0", "2"},   {"DLD:Offset_Xo_0", "1"},
            {"DLD:Stretch_Xu_0", "3"},   {"DLD:Offset_Xu_0", "2"},    {"DLD:Stretch_Yl_0", "5"},
            {"DLD:Offset_Yl_0", "3"},    {"DLD:Stretch_Yr_0", "7"},   {"DLD:Offset_Yr_0", "4"},
            {"DLD:Stretch_Xo_45", "11"}, {"DLD:Offset_Xo_45", "5"},   {"DLD:Stretch_Xu_45", "13"},
            {"DLD:Offset_Xu_45", "6"},   {"DLD:Stretch_Yl_45", "17"}, {"DLD:Offset_Yl_45", "7"},
            {"DLD:Stretch_Yr_45", "19"}, {"DLD:Offset_Yr_45", "8"}};
}

TEST(Transformation8S, corrects_each_segment_type_by_its_pairs) {
    // The constructor looks for cal_xyt.txt in the current directory. An empty scratch directory
    // keeps a stray file from adding grid corrections to the results.
    ScratchCurrentDirectory scratch;
    dp::Transformation8S t(vocabulary::kDevType8SDLD, true);
    const dp::DelayLineSettings dld = dld_block(segment_keys());
    // Type 0 stretches and then shifts each axis: x = 10 x 2 + 1 = 21, y = 20 x 7 + 4 = 144. Types
    // 4 to 7 work on x - y and x + y, taking the second offset away. For type 4, 11 x -10 + 5 =
    // -105 and 19 x 30 - 8 = 562, so x = (562 - 105) / 2 = 228.5 and y = (562 + 105) / 2 = 333.5,
    // cut to 228 and 333.
    const struct {
        int segment;
        int x, y;
    } cases[] = {
        {0, 21, 144},
        {1, 21, 103},
        {10, 21, 103},
        {2, 32, 103},
        {3, 32, 144},
        {11, 32, 144},
        {12, 115, 347},
        {13, 136, 388},
        // The 45-degree sides mix the axes.
        {4, 228, 333},
        {5, 199, 304},
        {6, 189, 313},
        {7, 219, 343},
        // No correction for the other types.
        {8, 10, 20},
        {9, 10, 20},
        {14, 10, 20},
        {-1, 10, 20},
        {1 << 30, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_EQ(run(t, dld, 10, 20, false, c.segment), (Outcomes{{c.x, c.y}}));
    }
}

TEST(Transformation8S, smear_and_second_layer_boost) {
    ScratchCurrentDirectory scratch;
    dp::Transformation8S t(vocabulary::kDevType8SDLD, true);
    const dp::DelayLineSettings smear = dld_block({{"DLD:Smear", "2"}});
    // Type 8 has no segment correction, so only the smear acts: 2 times a dither in [0, 1) takes x
    // from 10 up to just below 12.
    const Outcomes first = run(t, smear, 10, 20, false, 8);
    EXPECT_EQ(first, (Outcomes{{10, 20}, {10, 21}, {11, 20}, {11, 21}}));
    // 1.5 times the smear on the second layer.
    const Outcomes second = run(t, smear, 10, 20, true, 8);
    // The bounds in the loop would also hold for the unboosted smear. Reaching 12 takes the wider
    // range of 1.5 x 2 = 3.
    int widest = 0;
    for (const auto& [x, y] : second) {
        EXPECT_TRUE(x >= 10 && x <= 12 && y >= 20 && y <= 22) << x << "," << y;
        widest = std::max(widest, x);
    }
    EXPECT_EQ(widest, 12);

    // StretchBoost acts on both axes of the second layer and StretchBoostAsy on x alone: x = 10 x
    // 2 x 2 x 1.5 = 60 and y = 20 x 2 = 40.
    const dp::DelayLineSettings boost = dld_block(
        {{"DLD:Smear", "0"}, {"DLD:StretchX", "2"}, {"DLD:StretchBoost", "2"}, {"DLD:StretchBoostAsy", "1.5"}});
    EXPECT_EQ(run(t, boost, 10, 20, false, 8), (Outcomes{{20, 20}}));
    EXPECT_EQ(run(t, boost, 10, 20, true, 8), (Outcomes{{60, 40}}));
}

TEST(Transformation8S, radial_cut_tests_the_position_its_segment_would_give) {
    ScratchCurrentDirectory scratch;
    dp::Transformation8S t(vocabulary::kDevType8SDLD, true);
    // With a cut of 50000 a position of 40 stays and 51 is cut. The binned shift adds 80 / 4 = 20
    // to 31, just enough to go outside. In the case that stays within, the result is 30 + 10 = 40;
    // a correction applied twice would give 50. A cut away event has both coordinates set to
    // kCutAway.
    const struct {
        const char* name;
        params_test::Entries keys;
        bool second_layer;
        int segment;
        int x, y;
        int out_x, out_y;
    } cases[] = {
        {"inside", {{"DLD:RCut", "50000"}}, false, 8, 30, 0, 30, 0},
        {"outside", {{"DLD:RCut", "50000"}}, false, 8, 60, 0, dp::kCutAway, dp::kCutAway},
        {"off_at_200000", {{"DLD:RCut", "200000"}}, false, 8, 6000, 0, 6000, 0},
        {"zero_cuts_every_event", {{"DLD:RCut", "0"}}, false, 8, 0, 0, dp::kCutAway, dp::kCutAway},
        {"negative_cuts_every_event", {{"DLD:RCut", "-5"}}, false, 8, 0, 0, dp::kCutAway, dp::kCutAway},
        // The segment's offset carries the event beyond the cut; an event
        // that stays is corrected once only, after the test.
        {"segment_offset_carries_it_outside",
         {{"DLD:RCut", "50000"}, {"DLD:Offset_Xo_0", "40"}},
         false,
         0,
         30,
         0,
         dp::kCutAway,
         dp::kCutAway},
        {"segment_offset_within", {{"DLD:RCut", "50000"}, {"DLD:Offset_Xo_0", "10"}}, false, 0, 30, 0, 40, 0},
        // Types beyond 7 do not enter the test, only the correction.
        {"type_12_not_in_the_test", {{"DLD:RCut", "50000"}, {"DLD:Offset_Xo_45", "40"}}, false, 12, 30, 0, 70, 0},
        {"binned_shift_carries_it_outside",
         {{"DLD:RCut", "50000"}, {"DLD:ShiftX", "80"}, {"DLD:HardwareBinningX", "4"}},
         false,
         8,
         31,
         0,
         dp::kCutAway,
         dp::kCutAway},
        {"boost_carries_the_second_layer_outside",
         {{"DLD:RCut", "50000"}, {"DLD:StretchBoost", "2"}},
         true,
         8,
         30,
         0,
         dp::kCutAway,
         dp::kCutAway},
        {"boost_leaves_the_first_layer", {{"DLD:RCut", "50000"}, {"DLD:StretchBoost", "2"}}, false, 8, 30, 0, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        params_test::Entries keys = c.keys;
        // Without smear each case has a single outcome. The cut comes with the settings of each
        // call, so one transformation serves all cases.
        keys.push_back({"DLD:Smear", "0"});
        EXPECT_EQ(run(t, dld_block(keys), c.x, c.y, c.second_layer, c.segment), (Outcomes{{c.out_x, c.out_y}}));
    }
}

// The grid position of a DLD stream takes the binned pre-offsets but no
// shifts on this kind.
TEST(Transformation8S, grid_correction_at_the_pre_offset_position) {
    ScratchCurrentDirectory scratch;
    // Only the node (100, 0) carries a correction, so a result other than zero shows that the
    // lookup happened there. The file must exist before the transformation is constructed, as that
    // is when it is read.
    write_file("cal_xyt.txt", "0 0 0 0\n100 0 10 -20\n200 0 0 0\n0 100 0 0\n");
    dp::Transformation8S t(vocabulary::kDevType8SDLD, true);
    ASSERT_TRUE(t.grid().loaded());
    // A window starting at -100 gives a pre-offset of 100, so the event at 0 is looked up at x =
    // 100 and takes that node's 10 and -20. dld_block appends its own TimeDif1Min of 0, so this
    // relies on the earlier entry winning.
    EXPECT_EQ(run(t, dld_block({{"DLD:Smear", "0"}, {"DLD:TimeDif1Min", "-100"}}), 0, 0, false, 8),
              (Outcomes{{10, -20}}));
    // A shift of 100 would reach the same node if it entered the lookup. It does not, and the
    // result is not moved by it either, although the radial cut does count it.
    EXPECT_EQ(run(t, dld_block({{"DLD:Smear", "0"}, {"DLD:ShiftX", "100"}}), 0, 0, false, 8), (Outcomes{{0, 0}}));
}

} // namespace
