// The status-bar read-outs of the image windows: their texts for the values
// that change the format.

#include "image/ImageStatusLabels.h"

#include <gtest/gtest.h>

#include <QFrame>

#include <cmath>

namespace {

// Digits are grouped from the right, so the leading group may have one to three digits, and no
// separator appears below 1000. The row 1002003 checks that zeros inside a group survive: it must
// give "1 002 003", not "1 2 3". The last row is the largest 64-bit unsigned value, which a detour
// through a signed or floating type would spoil.
TEST(GroupDigits, GroupsOfThreeFromTheRight) {
    const struct {
        qulonglong value;
        const char* text;
    } table[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1 000"},
        {10000, "10 000"},
        {100000, "100 000"},
        {1000000, "1 000 000"},
        {1002003, "1 002 003"},
        {18446744073709551615ull, "18 446 744 073 709 551 615"},
    };
    // The streamed value names the failing row, since all rows share this one line.
    for (const auto& row : table) EXPECT_EQ(group_digits(row.value), row.text) << row.value;
}

TEST(StatusLabels, MaximumAndTotalIntensityShowGroupedDigits) {
    ImageWindowStatusBarMaximum maximum;
    ImageWindowStatusBarSumValue sum;
    EXPECT_EQ(maximum.text(), "Max: 0");
    EXPECT_EQ(sum.text(), "TI: 0");
    EXPECT_EQ(sum.toolTip(), "Total intensity");
    const struct {
        qulonglong value;
        const char* grouped;
    } table[] = {{0, "0"}, {999, "999"}, {1000, "1 000"}, {1000000, "1 000 000"}, {1002003, "1 002 003"}};
    // Both labels take the same count, so one table checks that they differ only in their prefix.
    for (const auto& row : table) {
        maximum.show_maximum(row.value);
        sum.show_sum_value(row.value);
        EXPECT_EQ(maximum.text(), QString("Max: ") + row.grouped);
        EXPECT_EQ(sum.text(), QString("TI: ") + row.grouped);
    }
}

// A target of 0 means off, whatever the count: 3 of 0 reads "Off". Otherwise the label shows
// count/target until the count reaches the target, so 5 of 5 and 7 of 5 both read "Done". The last
// row checks that a finished label goes back to "Off".
TEST(StatusLabels, AccumulationStatusReadsOffCountOrDone) {
    ImageWindowStatusBarAccu accu;
    EXPECT_EQ(accu.text(), "Off");
    EXPECT_EQ(accu.toolTip(), "Accumulation status");
    const struct {
        int count, target;
        const char* text;
    } table[] = {{3, 0, "Off"}, {0, 3, "0/3"}, {2, 5, "2/5"}, {5, 5, "Done"}, {7, 5, "Done"}, {1, 0, "Off"}};
    for (const auto& row : table) {
        accu.show_current_accu_status(row.count, row.target);
        EXPECT_EQ(accu.text(), row.text) << row.count << " " << row.target;
    }
}

// The factor is held between 0.001 and 99 before it is turned into percent, so 250 reads "9900%"
// and 0.00001 reads "0.1%". Factors below 1 keep one decimal and the others none. The format
// follows the factor, not the rounded text: 0.9999 is 99.99 percent and reads "100.0%", while
// exactly 1 reads "100%".
TEST(StatusLabels, ScaleIsClampedAndShownInPercent) {
    ImageWindowStatusBarScale scale;
    EXPECT_EQ(scale.text(), "100%");
    EXPECT_EQ(scale.toolTip(), "Zoom");
    const struct {
        double s;
        const char* text;
    } table[] = {
        {0.5, "50.0%"}, {1.5, "150%"}, {250, "9900%"}, {0.00001, "0.1%"}, {1, "100%"}, {0.9999, "100.0%"},
    };
    for (const auto& row : table) {
        scale.show_scale(row.s);
        EXPECT_EQ(scale.text(), row.text) << row.s;
    }
}

TEST(StatusLabels, CoordinatesAndValueInFixedColumns) {
    ImageWindowStatusBarCoord coord;
    // The spaces are part of the expected text: each coordinate is padded to four characters.
    // Together with the monospace font this keeps the columns in place as the numbers change.
    EXPECT_EQ(coord.text(), "   0    0        0");
    EXPECT_EQ(coord.font().family(), "Monospace");
    // The switch to the "e6" form looks at the value before rounding: 999999.6 is still below a
    // million and reads "1000000", while 1234567 reads "1.2346e6". A coordinate wider than its
    // column, such as 12345, is shown in full.
    const struct {
        QPoint p;
        double value;
        const char* text;
    } table[] = {
        {{12, 34}, 1234567, "  12   34 1.2346e6"},
        {{12, 34}, 999999.6, "  12   34  1000000"},
        {{3, 4}, 5.5, "   3    4        6"},
        {{12345, 0}, 1e20, "12345    0      1e+20"},
    };
    for (const auto& row : table) {
        coord.show_coord(row.p, row.value);
        EXPECT_EQ(coord.text(), row.text) << row.value;
    }
}

TEST(StatusLabels, ProfileAndRangeSlotsOfTheCoordinateLabel) {
    ImageWindowStatusBarCoord coord;
    const struct {
        // A member pointer lets one table drive both profile slots. The second slot swaps the
        // axes, so {3.24, 12.9} gives the same text as {12.9, 3.24} in the first. The position
        // loses its fraction, 12.9 becoming 12, and the value keeps one decimal.
        void (ImageWindowStatusBarCoord::*slot)(QPointF);
        QPointF p;
        const char* text;
    } points[] = {
        {&ImageWindowStatusBarCoord::show_lprof_coord, {12.9, 3.24}, "      12        3.2"},
        {&ImageWindowStatusBarCoord::show_lprof_coord, {1, 2500000}, "       1    2.5e6"},
        {&ImageWindowStatusBarCoord::show_lprof2_coord, {3.24, 12.9}, "      12        3.2"},
    };
    for (const auto& row : points) {
        (coord.*row.slot)(row.p);
        EXPECT_EQ(coord.text(), row.text);
    }
    coord.show_min_val(2.5);
    EXPECT_EQ(coord.text(), "minimum       2.5");
    coord.show_max_val(3e6);
    EXPECT_EQ(coord.text(), "maximum     3e6");
    // A maximum of 0 stands for automatic contrast, so words replace the number.
    coord.show_max_val(0);
    EXPECT_EQ(coord.text(), "auto intens");
}

TEST(StatusLabels, FrameSelectIsOneBased) {
    StatusBarFrameSelect frames;
    EXPECT_EQ(frames.text(), "1/0");
    EXPECT_EQ(frames.toolTip(), "Selected frame / total frames");
    // The index passed in counts from zero: 4 is shown as 5. The total is shown as given.
    frames.setFrameVsTotal(4, 10);
    EXPECT_EQ(frames.text(), "5/10");
    // Each of the two setters changes its own half and must keep the other: the total stays 10
    // here, and the selected frame stays 10 below.
    frames.setSelectedFrame(9);
    EXPECT_EQ(frames.text(), "10/10");
    frames.setTotalFrames(100);
    EXPECT_EQ(frames.text(), "10/100");
}

TEST(StatusLabels, AllArePanelsSunken) {
    ImageWindowStatusBarCoord coord;
    ImageWindowStatusBarMaximum maximum;
    ImageWindowStatusBarSumValue sum;
    ImageWindowStatusBarAccu accu;
    ImageWindowStatusBarScale scale;
    StatusBarFrameSelect frames;
    // The list type is spelled out because the addresses have different types, from which no
    // common element type could be deduced.
    for (QLabel* label : std::initializer_list<QLabel*>{&coord, &maximum, &sum, &accu, &scale, &frames})
        EXPECT_EQ(label->frameStyle(), QFrame::Panel | QFrame::Sunken) << label->metaObject()->className();
}

} // namespace
