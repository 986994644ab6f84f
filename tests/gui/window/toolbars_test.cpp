// The image windows' toolbars: the logarithmic intensity slider, its dialog,
// and the live window's export and accumulation controls.

#include "image/ImageToolbars.h"

#include "ModalAnswer.h"
#include "utilities/DlgTwoNumbers.h"
#include "utilities/RangeSlider.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Nine decades of intensity are spread over positions 0 to 65536, so a position is 65536 *
// log10(intensity) / 9, cut to an integer. For 100 this is 14563.56, hence 14563. Whatever lies
// below 1, and also NaN, goes to -1, the extra position for zero.
TEST(IntensityScale, PositionsOfIntensities) {
    const struct {
        double intensity;
        int position;
    } table[] = {
        {0, -1},
        {0.999, -1},
        {1, 0},
        {100, 14563},
        {1e9, 65536},
        {-5, -1},
        {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const auto& row : table) EXPECT_EQ(position_of_intensity(row.intensity), row.position) << row.intensity;
    // Position -1 has to be handled apart from the formula, which would give a little less than 1
    // instead of 0.
    EXPECT_EQ(intensity_of_position(-1), 0.0);
    EXPECT_EQ(intensity_of_position(0), 1.0);
    EXPECT_DOUBLE_EQ(intensity_of_position(65536), 1e9);
}

// Drags the handles of the toolbar's slider and reads what reaches the
// receivers and the tooltip.
template <class Toolbar>
void check_slider_ranges() {
    // A new toolbar has both handles at -1, which means automatic contrast and is reported as the
    // range 0 to 0.
    Toolbar bar("bar");
    RangeSlider* slider = bar.intensity_slider();
    EXPECT_EQ(slider->minimum(), -1);
    EXPECT_EQ(slider->maximum(), 65536);
    EXPECT_EQ(slider->low(), -1);
    EXPECT_EQ(slider->high(), -1);
    EXPECT_EQ(slider->toolTip(), "auto contrast");
    EXPECT_EQ(bar.intens_min(), 0.0);
    EXPECT_EQ(bar.intens_max(), 0.0);

    QSignalSpy ranges(&bar, &Toolbar::intens_range_changed);
    // Position 32768 is the middle of the scale, so its intensity is 10 to the power 4.5, about
    // 31623.
    const double half = std::pow(10.0, 4.5);
    // Where both handles stand on the same intensity, the range would be empty, so the maximum
    // becomes twice the minimum plus one: 31622.8 gives 63246.6, shown as 63247. Both handles at
    // -1 are the exception and stay 0 to 0.
    const struct {
        int low, high;
        double minimum, maximum;
        const char* tooltip;
    } table[] = {
        {-1, -1, 0, 0, "auto contrast"},
        {-1, 0, 0, 1, "min 0 max 1"},
        {32768, 32768, half, 2 * half + 1, "min 31623 max 63247"},
        {0, 65536, 1, 1e9, "min 1 max 1e+09"},
        {-1, 14563, 0, std::pow(10.0, 9.0 * 14563 / 65536), "min 0 max 100"},
    };
    for (const auto& row : table) {
        // Clearing the spy makes the count below belong to this row alone. The first row repeats
        // the initial selection and still has to send one signal.
        ranges.clear();
        slider->setSelection(row.low, row.high, 2);
        // A missing signal has to end the function here, because the next lines read the first
        // entry of the list.
        ASSERT_EQ(ranges.count(), 1);
        EXPECT_DOUBLE_EQ(ranges.at(0).at(0).toDouble(), row.minimum) << row.low << " " << row.high;
        EXPECT_DOUBLE_EQ(ranges.at(0).at(1).toDouble(), row.maximum) << row.low << " " << row.high;
        EXPECT_EQ(slider->toolTip(), row.tooltip);
    }
}

TEST(IntensitySlider, LiveToolbarMapsHandlesOnALogScale) { check_slider_ranges<ImageToolbar>(); }
TEST(IntensitySlider, FramesToolbarMapsHandlesOnALogScale) { check_slider_ranges<ImageFramesToolbar>(); }

// Typed numbers pass through the same positions as a drag, so they come back rounded to the
// slider's steps. The 0 moves the low handle to -1 and the 100 moves the high one to 14563, which
// stands for about 99.98.
TEST(IntensitySlider, TypedRangeMovesTheHandlesAsADrag) {
    ImageToolbar bar("bar");
    RangeSlider* slider = bar.intensity_slider();
    QSignalSpy ranges(&bar, &ImageToolbar::intens_range_changed);
    QString title;
    // Starting from -2 shows that the dialog was really read, since the expected values are 0.
    double shown[2] = {-2, -2};
    // The answer has to be set up before the double click: the dialog opens and closes within that
    // emit, and the results are checked straight after it.
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<DlgTwoNumbers*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        shown[0] = dialog->value(0);
        shown[1] = dialog->value(1);
        dialog->setValue(0, 0);
        dialog->setValue(1, 100);
        dialog->accept();
    });
    emit slider->doubleClicked();
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(title, "Adjust intensity scale for RGB mapping");
    EXPECT_EQ(shown[0], 0.0);
    EXPECT_EQ(shown[1], 0.0);
    EXPECT_EQ(slider->low(), -1);
    EXPECT_EQ(slider->high(), 14563);
    // Two handles move, but receivers must hear of the new range only once.
    ASSERT_EQ(ranges.count(), 1);
    EXPECT_EQ(ranges.at(0).at(0).toDouble(), 0.0);
    // The tolerance admits 99.98, the intensity of position 14563, while the tooltip rounds it to
    // 100.
    EXPECT_NEAR(ranges.at(0).at(1).toDouble(), 99.99, 0.01);
    EXPECT_EQ(slider->toolTip(), "min 0 max 100");
    // The dialog is deleted afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.findChildren<DlgTwoNumbers*>().isEmpty(); }, 5000));
}

TEST(IntensitySlider, CancelledDialogChangesNothing) {
    ImageFramesToolbar bar("bar");
    RangeSlider* slider = bar.intensity_slider();
    // The handles leave their initial position first, so that a reset by the cancelled dialog
    // would show. The spy is created afterwards and does not count this move.
    slider->setSelection(100, 200, 0);
    QSignalSpy ranges(&bar, &ImageFramesToolbar::intens_range_changed);
    ModalAnswer answer([](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    emit slider->doubleClicked();
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(slider->low(), 100);
    EXPECT_EQ(slider->high(), 200);
    EXPECT_EQ(ranges.count(), 0);
}

TEST(ImageToolbarControls, ActionsAndAccumulationCountReachTheSignals) {
    ImageToolbar bar("Image Controls");
    EXPECT_EQ(bar.windowTitle(), "Image Controls");
    EXPECT_EQ(bar.objectName(), "image_window_toolbar");
    EXPECT_FALSE(bar.isMovable());
    EXPECT_FALSE(bar.isFloatable());
    // With this action disabled, the user cannot hide the toolbar from the main window's context
    // menu.
    EXPECT_FALSE(bar.toggleViewAction()->isEnabled());
    EXPECT_EQ(bar.export_action()->text(), "Export...");
    EXPECT_EQ(bar.reset_action()->text(), "Reset Accumulation");
    // Our own icons are built into the program.
    EXPECT_FALSE(bar.export_action()->icon().isNull());
    EXPECT_FALSE(bar.reset_action()->icon().isNull());
    QSpinBox* box = bar.accu_spin_box();
    EXPECT_EQ(box->minimum(), 0);
    // This is the largest int; a QSpinBox left at its defaults would stop at 99.
    EXPECT_EQ(box->maximum(), 2147483647);
    EXPECT_EQ(box->toolTip(), "Number of images to accumulate");

    QSignalSpy saves(&bar, &ImageToolbar::save_triggered);
    QSignalSpy resets(&bar, &ImageToolbar::reset_accu_triggered);
    QSignalSpy numbers(&bar, &ImageToolbar::accu_nr_imgs_changed);
    bar.export_action()->trigger();
    bar.reset_action()->trigger();
    // A spin box reports only real changes, so the value set here must differ from the one it
    // holds.
    box->setValue(5);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(numbers.count(), 1);
    EXPECT_EQ(numbers.at(0).at(0).toInt(), 5);
}

TEST(ImageToolbarControls, FramesToolbarHoldsOnlyTheSlider) {
    ImageFramesToolbar bar("Image Frames Toolbar");
    EXPECT_EQ(bar.objectName(), "image_frames_toolbar");
    EXPECT_FALSE(bar.isMovable());
    // A toolbar wraps an added widget in an action, so the slider alone accounts for the one
    // counted here.
    EXPECT_EQ(bar.actions().size(), 1);
}

} // namespace
