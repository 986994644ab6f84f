// The camera configuration panel: how a record is shown and read back, which
// rows a device's feature word shows, the dirty state and the mask editor.

#include "camera/PanelCameraConfig.h"
#include "camera/PanelCameraROI.h"
#include "camera/PixelMaskDialog.h"

#include "gui/window/ModalAnswer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <functional>

namespace {

// A record whose fields the panel can show without correcting them, so a case that changes one
// field sees only that field's correction. Tests also use its numbers directly, such as exposure
// 500, 3 frames and gain 10.
CameraParams sample_record() {
    CameraParams record;
    record.valid = true;
    record.shutter_mode = 1;
    record.single_slope_us = 500;
    record.frame_count = 3;
    record.analog_gain = 10;
    record.digital_gain = 1.0;
    record.black_offset = 20;
    record.black_cal_offset = -5;
    record.white_pixel_min = 100;
    record.smoother_shift1 = 2;
    record.smoother_shift2 = 3;
    set_identity_smoother_mask(record.smoother_pixel_mask1);
    // One extra cell makes mask 1 differ from both the identity mask and mask 2, so tests can tell
    // a kept mask from a reset one and notice if the two are swapped.
    record.smoother_pixel_mask1[0] = 1;
    set_identity_smoother_mask(record.smoother_pixel_mask2);
    record.blob_algo_name = "trel30";
    record.unbinning = 4;
    record.dif_min_top = 5;
    record.dif_min_bottom = 6;
    return record;
}

// Finds a control by its object name and type. The result is null if either does not match, and
// callers dereference it at once, so renaming a control in the panel breaks these tests.
template <class T>
T* control(const PanelCameraConfig& panel, const char* name) {
    return panel.findChild<T*>(name);
}

// Reads into a default-constructed record, so what comes back is what read_params writes and not
// something left over from the record that was shown.
CameraParams read_back(const PanelCameraConfig& panel) {
    CameraParams record;
    panel.read_params(record);
    return record;
}

// Each case shows a changed record or edits a control, then checks both the control and the record
// read back. Both matter because the panel corrects values: what it returns may differ from what
// it was given.
TEST(CameraConfigPanel, ShowsAndReadsBackCorrectedValues) {
    struct Case {
        const char* what;
        std::function<void(CameraParams&)> change;
        std::function<void(PanelCameraConfig&)> then; // after showing
        std::function<void(const PanelCameraConfig&, const CameraParams&)> expect;
    };
    // The upscaling cases show three outcomes for a value without an item of its own: 3 falls to
    // 2, 128 leaves the earlier selection standing, and 0 clears the selection.
    const Case cases[] = {
        {"shutter mode 3 has an item", [](CameraParams& r) { r.shutter_mode = 3; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             EXPECT_EQ(control<QComboBox>(p, "shutter_mode")->currentText(), "Start by wire + stop by software");
             EXPECT_EQ(r.shutter_mode, 3);
         }},
        {"shutter mode 5 has an item", [](CameraParams& r) { r.shutter_mode = 5; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             EXPECT_EQ(control<QComboBox>(p, "shutter_mode")->currentText(), "Start by software + stop by wire");
             EXPECT_EQ(r.shutter_mode, 5);
         }},
        {"shutter mode 2 has none", [](CameraParams& r) { r.shutter_mode = 2; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             // Without an item for the mode the box has no selection, and reading then gives mode
             // 0. Showing and reading back therefore loses a mode 2 that came from a device or a
             // text.
             EXPECT_EQ(control<QComboBox>(p, "shutter_mode")->currentIndex(), -1);
             EXPECT_EQ(r.shutter_mode, 0);
         }},
        {"white pixel 0 reads 255", nullptr,
         [](PanelCameraConfig& p) { control<QSpinBox>(p, "white_pixel_min")->setValue(0); },
         [](const PanelCameraConfig&, const CameraParams& r) { EXPECT_EQ(r.white_pixel_min, 255); }},
        {"white pixel 1 reads 2", nullptr,
         [](PanelCameraConfig& p) { control<QSpinBox>(p, "white_pixel_min")->setValue(1); },
         [](const PanelCameraConfig&, const CameraParams& r) { EXPECT_EQ(r.white_pixel_min, 2); }},
        {"white pixel 255 stays", [](CameraParams& r) { r.white_pixel_min = 255; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             EXPECT_EQ(control<QSpinBox>(p, "white_pixel_min")->value(), 255);
             EXPECT_EQ(r.white_pixel_min, 255);
         }},
        {"black offset 100 shows 64", [](CameraParams& r) { r.black_offset = 100; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             // 64 is the upper end of the control, so a larger offset is cut to it and the cut
             // value is what gets read back.
             EXPECT_EQ(control<QSpinBox>(p, "black_offset")->value(), 64);
             EXPECT_EQ(r.black_offset, 64u);
         }},
        {"digital gain 2.7 shows 2", [](CameraParams& r) { r.digital_gain = 2.7; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             EXPECT_EQ(control<QDoubleSpinBox>(p, "digital_gain")->value(), 2.0);
             EXPECT_EQ(r.digital_gain, 2.0);
         }},
        {"unbinning 3 selects 2", [](CameraParams& r) { r.unbinning = 3; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             EXPECT_EQ(control<QComboBox>(p, "upscaling")->currentText(), "2");
             EXPECT_EQ(r.unbinning, 2u);
             EXPECT_EQ(p.upscaling(), 2u);
         }},
        {"unbinning 128 keeps the selection", [](CameraParams& r) { r.unbinning = 128; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             // The 4 comes from sample_record, shown just before this case's record. Without that
             // first show there would be no known selection to keep.
             EXPECT_EQ(control<QComboBox>(p, "upscaling")->currentText(), "4");
             EXPECT_EQ(r.unbinning, 4u);
         }},
        {"unbinning 0 selects none", [](CameraParams& r) { r.unbinning = 0; }, nullptr,
         [](const PanelCameraConfig& p, const CameraParams& r) {
             EXPECT_EQ(control<QComboBox>(p, "upscaling")->currentIndex(), -1);
             EXPECT_EQ(r.unbinning, 0u);
             EXPECT_EQ(p.upscaling(), 0u);
         }},
        {"exposure below 2 shows 2", [](CameraParams& r) { r.single_slope_us = 1; }, nullptr,
         [](const PanelCameraConfig&, const CameraParams& r) { EXPECT_EQ(r.single_slope_us, 2u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelCameraConfig panel;
        panel.set_smoothing(true);
        // Showing the sample first gives each case the same selections to start from, which
        // matters where a value leaves a control untouched.
        panel.show_params(sample_record()); // the state a case starts from
        CameraParams record = sample_record();
        // change and then may be null in the table, and calling an empty std::function throws, so
        // both are tested first.
        if (c.change) c.change(record);
        panel.show_params(record);
        if (c.then) c.then(panel);
        c.expect(panel, read_back(panel));
    }
}

TEST(CameraConfigPanel, RecordThatIsNotValidIsNotShown) {
    PanelCameraConfig panel;
    panel.show_params(sample_record());
    CameraParams other = sample_record();
    other.valid = false;
    // Only the exposure differs besides the valid flag, so reading 500 and not 900 proves that the
    // whole call was ignored.
    other.single_slope_us = 900;
    panel.show_params(other);
    EXPECT_EQ(read_back(panel).single_slope_us, 500u);
}

TEST(CameraConfigPanel, SmoothingOffReadsZeroShiftsAndIdentityMasks) {
    PanelCameraConfig panel;
    panel.show_params(sample_record());
    panel.set_smoothing(true);
    // With smoothing on, the shifts and masks come back as they were shown: shift 2 and the mask
    // with the extra cell.
    CameraParams on = read_back(panel);
    EXPECT_EQ(on.smoother_shift1, 2u);
    EXPECT_EQ(on.smoother_pixel_mask1, sample_record().smoother_pixel_mask1);
    EXPECT_TRUE(control<QPushButton>(panel, "mask1")->isEnabled());

    // Switching off changes what read_params returns: zero shifts and identity masks stand for no
    // smoothing. The record shown before had shifts 2 and 3, so the zeros cannot come from it.
    panel.set_smoothing(false);
    CameraParams off = read_back(panel);
    PixelMask identity;
    set_identity_smoother_mask(identity);
    EXPECT_EQ(off.smoother_shift1, 0u);
    EXPECT_EQ(off.smoother_shift2, 0u);
    EXPECT_EQ(off.smoother_pixel_mask1, identity);
    EXPECT_EQ(off.smoother_pixel_mask2, identity);
    EXPECT_FALSE(control<QPushButton>(panel, "mask1")->isEnabled());
    EXPECT_FALSE(control<QSpinBox>(panel, "smoother_shift2")->isEnabled());
}

TEST(CameraConfigPanel, FeatureWordShowsOnlyTheSupportedRows) {
    struct Case {
        int features;
        QStringList shown;  // controls that must show
        QStringList hidden; // controls that must not
        // Whether the smoothing button and the region panel must show. The button needs just one
        // of the two smoother bits, as the 0x100 case shows, while the region panel depends on
        // 0x800.
        bool smooth, roi;
    };
    // Bit 0x1 is the shutter mode row, 0x100 the first smoother with its mask, and 0x800 the
    // region panel. 0x7FF & ~0x300 gives 0x4FF, which removes both smoothers and keeps the rest.
    // The single exposure row needs no bit and shows even for 0.
    const Case cases[] = {
        {0,
         {"single_slope"},
         {"shutter_mode", "dual_slope", "triple_slope", "frame_count", "analog_gain", "digital_gain", "black_offset",
          "black_cal_offset", "smoother_shift1", "mask1", "smoother_shift2", "mask2", "white_pixel_min"},
         false,
         false},
        {0x7FF,
         {"shutter_mode", "single_slope", "dual_slope", "triple_slope", "frame_count", "analog_gain", "digital_gain",
          "black_offset", "black_cal_offset", "smoother_shift1", "mask1", "smoother_shift2", "mask2",
          "white_pixel_min"},
         {},
         true,
         false},
        {0x7FE, {"single_slope", "frame_count"}, {"shutter_mode"}, true, false},
        {0x7FF & ~0x300,
         {"white_pixel_min", "shutter_mode"},
         {"smoother_shift1", "mask1", "smoother_shift2", "mask2"},
         false,
         false},
        {0x100, {"smoother_shift1", "mask1"}, {"smoother_shift2", "mask2"}, true, false},
        {0x800, {"single_slope"}, {"shutter_mode"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        // A new panel per case keeps rows shown by an earlier feature word from hiding a mistake.
        // The panel is never opened, so the checks use isVisibleTo, which tells whether a child
        // would show if the panel did; isVisible would be false for all of them.
        PanelCameraConfig panel;
        panel.set_features(c.features);
        EXPECT_EQ(panel.features(), c.features);
        for (const QString& name : c.shown)
            EXPECT_TRUE(panel.findChild<QWidget*>(name)->isVisibleTo(&panel)) << name.toStdString();
        for (const QString& name : c.hidden)
            EXPECT_FALSE(panel.findChild<QWidget*>(name)->isVisibleTo(&panel)) << name.toStdString();
        EXPECT_EQ(control<QPushButton>(panel, "smooth")->isVisibleTo(&panel), c.smooth);
        EXPECT_EQ(panel.roi_panel()->isVisibleTo(&panel), c.roi);
    }
}

TEST(CameraConfigPanel, FeaturesTakenAwayHideTheirRows) {
    PanelCameraConfig panel;
    // All twelve bits are set first, so the rows are known to have been asked for before the word
    // 0 has to hide them again.
    panel.set_features(0xFFF);
    panel.set_features(0);
    for (const char* name :
         {"shutter_mode", "frame_count", "analog_gain", "smoother_shift1", "mask2", "smooth", "white_pixel_min"})
        EXPECT_FALSE(panel.findChild<QWidget*>(name)->isVisibleTo(&panel)) << name;
    EXPECT_TRUE(control<QSpinBox>(panel, "single_slope")->isVisibleTo(&panel));
    EXPECT_FALSE(panel.roi_panel()->isVisibleTo(&panel));
}

TEST(CameraConfigPanel, LabelsFollowTheRows) {
    PanelCameraConfig panel;
    // Collects the texts of the labels that would show, in a new list on each call, so it can be
    // asked again after every change of the feature word.
    auto labels = [&] {
        QStringList texts;
        for (const QLabel* label : panel.findChildren<QLabel*>())
            if (label->isVisibleTo(&panel)) texts << label->text();
        return texts;
    };
    EXPECT_TRUE(labels().contains("Single exposure [us]:"));
    EXPECT_FALSE(labels().contains("Shutter mode:"));
    // 0x401 is 0x400 for the white pixel row plus 0x1 for the shutter mode row.
    panel.set_features(0x401);
    EXPECT_TRUE(labels().contains("Shutter mode:"));
    EXPECT_TRUE(labels().contains("White Pixel Min:"));
    EXPECT_FALSE(labels().contains("Analog gain:"));
    // Rebuilding the rows must not leave a second copy of a label that was there before.
    EXPECT_EQ(labels().count("Single exposure [us]:"), 1);
    // A new word replaces the old one and is not added to it: 0x10 brings the analog gain row and
    // takes the shutter mode row away.
    panel.set_features(0x10);
    EXPECT_FALSE(labels().contains("Shutter mode:"));
    EXPECT_TRUE(labels().contains("Analog gain:"));
}

// Toggles the first cells of the open mask dialog, then presses `button`.
ModalAnswer mask_answer(const QString& button, int toggles) {
    // The callback runs later, while edit_mask has the dialog open, so the button text and the
    // count are captured by value. References to the parameters would dangle by then.
    return ModalAnswer([button, toggles](QWidget* modal) {
        auto* dialog = qobject_cast<PixelMaskDialog*>(modal);
        if (!dialog) {
            // Any other modal window is closed, so that the call which opened it can return and
            // the test does not hang.
            modal->close();
            return;
        }
        EXPECT_EQ(dialog->windowTitle(), "Smoother Mask");
        EXPECT_EQ(dialog->check_boxes().size(), 25u);
        for (int i = 0; i < toggles; ++i) dialog->check_boxes()[size_t(i)]->toggle();
        // The button is found by its visible text, so changing the captions "Accept" or "Cancel"
        // leaves the dialog unanswered here.
        for (QPushButton* push : dialog->findChildren<QPushButton*>())
            if (push->text() == button) push->click();
    });
}

TEST(CameraConfigPanel, CancelledMaskDialogLeavesTheMask) {
    PanelCameraConfig panel;
    panel.set_smoothing(true);
    panel.show_params(sample_record());
    {
        ModalAnswer answer = mask_answer("Cancel", 3);
        panel.edit_mask(1);
        // Shows that the dialog did open and was answered. If it never appeared, the mask would be
        // unchanged too and the check below would pass for the wrong reason.
        EXPECT_EQ(answer.answered, 1);
    }
    EXPECT_EQ(read_back(panel).smoother_pixel_mask1, sample_record().smoother_pixel_mask1);
}

TEST(CameraConfigPanel, AcceptedMaskDialogChangesTheShownCells) {
    PanelCameraConfig panel;
    panel.set_smoothing(true);
    panel.show_params(sample_record());
    {
        ModalAnswer answer = mask_answer("Accept", 2);
        panel.edit_mask(2);
    }
    // Cells 0 and 1 are 0 in the identity mask, so toggling the first two boxes sets them to 1 and
    // leaves every other cell alone.
    PixelMask expected = sample_record().smoother_pixel_mask2;
    expected[0] = 1; // row 0, columns 0 and 1
    expected[1] = 1;
    EXPECT_EQ(read_back(panel).smoother_pixel_mask2, expected);
    EXPECT_EQ(read_back(panel).smoother_pixel_mask1, sample_record().smoother_pixel_mask1);
}

// The dirty state follows the values the panel would hand out. With smoothing off those are
// identity masks whatever the dialog did, so an accepted edit makes no difference to send.
TEST(CameraConfigPanel, MaskChangeMakesDirtyOnlyWithSmoothingOn) {
    for (bool smoothing : {false, true}) {
        SCOPED_TRACE(smoothing);
        PanelCameraConfig panel;
        panel.set_smoothing(smoothing);
        panel.show_params(sample_record());
        // Taking the panel's own read-back as the applied record gives a clean start, because it
        // already contains the panel's corrections.
        panel.set_applied_params(read_back(panel));
        EXPECT_FALSE(panel.is_dirty());
        ModalAnswer answer = mask_answer("Accept", 1);
        panel.edit_mask(1);
        EXPECT_EQ(panel.is_dirty(), smoothing);
    }
}

TEST(CameraConfigPanel, EditedControlMakesDirtyAndAppliedRecordCleansIt) {
    PanelCameraConfig panel;
    panel.show_params(sample_record());
    // The spy starts after show_params, so signal 0 belongs to set_applied_params with false and
    // signal 1 to the edit from 10 to 11 with true.
    QSignalSpy dirty(&panel, &PanelCameraConfig::dirty_changed);
    panel.set_applied_params(read_back(panel));
    ASSERT_EQ(dirty.count(), 1);
    EXPECT_FALSE(dirty.at(0).at(0).toBool());
    control<QSpinBox>(panel, "analog_gain")->setValue(11);
    ASSERT_EQ(dirty.count(), 2);
    EXPECT_TRUE(dirty.at(1).at(0).toBool());
    EXPECT_TRUE(panel.is_dirty());
    panel.set_applied_params(read_back(panel));
    EXPECT_FALSE(panel.is_dirty());
}

TEST(CameraConfigPanel, ExposureAndFrameBoxesReportOnlyTheirOwnChange) {
    PanelCameraConfig panel;
    panel.set_features(0x8);
    QSignalSpy spy(&panel, &PanelCameraConfig::exposure_or_frames_changed);
    control<QSpinBox>(panel, "single_slope")->setValue(1234);
    control<QSpinBox>(panel, "frame_count")->setValue(7);
    ASSERT_EQ(spy.count(), 2);
    // In this signal 0 means that the value did not change: the exposure edit sends {1234, 0} and
    // the frame edit {0, 7}.
    EXPECT_EQ(spy.at(0), (QList<QVariant>{1234, 0}));
    EXPECT_EQ(spy.at(1), (QList<QVariant>{0, 7}));

    spy.clear();
    // The same convention holds for input: 0 leaves the exposure at 1234, and only the frame count
    // becomes 9.
    panel.update_exposure_and_frames(0, 9);
    EXPECT_EQ(control<QSpinBox>(panel, "single_slope")->value(), 1234);
    EXPECT_EQ(control<QSpinBox>(panel, "frame_count")->value(), 9);

    spy.clear();
    panel.show_params(sample_record());
    // Showing a record changes both boxes but gives one signal carrying both values, so a listener
    // never sees the new exposure paired with the old frame count.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{500, 3}));
}

TEST(CameraConfigPanel, HardwareRegionPassesThrough) {
    PanelCameraConfig panel;
    QSignalSpy spy(&panel, &PanelCameraConfig::set_hardware_roi);
    panel.request_hardware_roi();
    ASSERT_EQ(spy.count(), 1);
    // The order is x minimum, x size, y minimum, y size. The untouched controls give 0 and 1 for
    // each axis, a region of one pixel.
    EXPECT_EQ(spy.at(0), (QList<QVariant>{0u, 1u, 0u, 1u}));
    panel.update_camera_read_roi(1, 2, 3, 4);
    uint v[4] = {};
    panel.get_camera_hw_roi(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<uint>(v, v + 4), (std::vector<uint>{1, 2, 3, 4}));
}

} // namespace
