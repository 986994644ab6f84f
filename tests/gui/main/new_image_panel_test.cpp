// The new-image panel and its region-and-binning part: binned boxes over
// unbinned values, the record they give and the settings they keep.

#include "image/PanelNewImage.h"
#include "image/PanelRoiBinning.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include <functional>

namespace {

// A settings file of its own for each test.
class StoreTest : public ::testing::Test {
protected:
    QSettings& store() { return store_; }

private:
    // Declared before store_, so that the folder exists when the file path is formed and outlives
    // the settings object, which writes back unsaved changes when it is destroyed.
    QTemporaryDir dir_;
    QSettings store_{dir_.path() + "/panel.ini", QSettings::IniFormat};
};

// Finds a spin box below the panel by its object name. A name that belongs to another kind of
// widget gives null, which the binning steps use to tell a size or offset box from a binning list.
QSpinBox* box(QWidget& panel, const char* name) { return panel.findChild<QSpinBox*>(name); }
QComboBox* combo(QWidget& panel, const char* name) { return panel.findChild<QComboBox*>(name); }

PipeImage2dParamsPOD params_of(const PanelRoiBinning& panel) {
    PipeImage2dParamsPOD params;
    panel.fill_params(params);
    return params;
}

using RoiBinningTest = StoreTest;

TEST_F(RoiBinningTest, FreshStoreGivesTheDefaultRegion) {
    PanelRoiBinning panel;
    panel.load(store(), "image2d/");
    EXPECT_EQ(box(panel, "offset_x")->value(), 0);
    EXPECT_EQ(box(panel, "offset_y")->value(), 0);
    EXPECT_EQ(box(panel, "size_x")->value(), 1024);
    EXPECT_EQ(box(panel, "size_y")->value(), 1024);
    EXPECT_EQ(combo(panel, "binning_x")->currentText(), "1");
    EXPECT_EQ(combo(panel, "binning_y")->currentText(), "1");
    // All frames in the cache; the box keeps its start value.
    EXPECT_EQ(panel.cts(), -1);
    EXPECT_EQ(box(panel, "frames")->value(), 100000);
    EXPECT_FALSE(panel.auto_roi());
}

// Each step either types a value into a box or picks a binning item; the
// boxes then show binned values over the unbinned cache.
TEST_F(RoiBinningTest, BinningRescalesTheBoxesOverTheUnbinnedValues) {
    struct Step {
        const char* what;
        const char* control; // spin box typed into, or binning combo box
        // The items used in the steps stand for 2 to the power of their index: item 0 is 1, item 2
        // is 4, item 3 is 8 and item 9 is 512.
        int value;           // typed value, or item index
        int shown_offset_x, shown_size_x;
        // The unbinned offset and size. In these steps only typing changes them; picking an item
        // leaves both as they were.
        int64_t cxo, cxs;
    };
    // The steps build on one another, so their order matters. Typing 100 at binning 4 caches 400,
    // which then shows as 200 at binning 2 and 50 at binning 8. An offset of 10 typed at binning 8
    // caches 80 and shows as 20 at binning 4. At binning 512 the offset 40 shows as 0 and the size
    // 400 as 1, yet going back to binning 1 brings out 40 and 400 again.
    const Step steps[] = {
        {"binning 4", "binning_x", 2, 0, 256, 0, 1024},
        {"size 100 at binning 4", "size_x", 100, 0, 100, 0, 400},
        {"binning 2", "binning_x", 1, 0, 200, 0, 400},
        {"binning 8", "binning_x", 3, 0, 50, 0, 400},
        {"offset 10 at binning 8", "offset_x", 10, 10, 50, 80, 400},
        {"binning 4 again", "binning_x", 2, 20, 100, 80, 400},
        {"offset 10 at binning 4", "offset_x", 10, 10, 100, 40, 400},
        {"binning 8 halves the offset", "binning_x", 3, 5, 50, 40, 400},
        {"size 1 at binning 512", "binning_x", 9, 0, 1, 40, 400},
        {"back to binning 1", "binning_x", 0, 40, 400, 40, 400},
    };
    // One panel serves the whole sequence, since each step starts from the cache the last one
    // left.
    PanelRoiBinning panel;
    panel.load(store(), "image2d/");
    for (const Step& step : steps) {
        if (auto* spin = box(panel, step.control)) {
            spin->setValue(step.value);
        } else {
            combo(panel, step.control)->setCurrentIndex(step.value);
        }
        EXPECT_EQ(box(panel, "offset_x")->value(), step.shown_offset_x) << step.what;
        EXPECT_EQ(box(panel, "size_x")->value(), step.shown_size_x) << step.what;
        // The cache is compared after each step because rescaling sets the boxes too. If that
        // counted as typing, the size 1 shown at binning 512 would come back as 512 instead of
        // 400.
        EXPECT_EQ(panel.cxo(), step.cxo) << step.what;
        EXPECT_EQ(panel.cxs(), step.cxs) << step.what;
    }
    // The y side has a binning of its own and was not touched.
    EXPECT_EQ(box(panel, "size_y")->value(), 1024);
    EXPECT_EQ(panel.cys(), 1024);
}

TEST_F(RoiBinningTest, StoredValuesAreShownBinnedAndRoundedUp) {
    struct Case {
        int binning_index;
        qint64 cxs, cxo;
        int shown_size, shown_offset;
    };
    // Sizes round up so that the region is covered, offsets round down: 1022 / 4 is 255.5 and
    // shows 256, 41 / 4 is 10.25 and shows 10. The largest 64-bit value has to be limited before
    // it is narrowed to int, where it would turn into -1 and miss the upper end.
    const Case cases[] = {
        {2, 1022, 0, 256, 0},   // 1022 / 4 rounded up
        {2, 1024, 41, 256, 10}, // the offset rounds down
        {0, 5, 7, 5, 7},
        {9, 1, 0, 1, 0},   // a size never shows below 1
        {0, -1, -3, 1, 0}, // a negative size leaves its box
        {0, 1 << 20, 1 << 20, PanelRoiBinning::max_size, PanelRoiBinning::max_offset},
        {0, INT64_MAX, INT64_MAX, PanelRoiBinning::max_size, PanelRoiBinning::max_offset},
        {42, 64, 8, 64, 8}, // an unknown binning item counts as 1
    };
    for (const Case& c : cases) {
        store().clear();
        store().setValue("p/bx", c.binning_index);
        store().setValue("p/cxs", c.cxs);
        store().setValue("p/cxo", c.cxo);
        // A new panel for each case keeps box values of the case before out of the result. The
        // negative size depends on this, as it expects a box that loading did not touch.
        PanelRoiBinning panel;
        panel.load(store(), "p/");
        EXPECT_EQ(box(panel, "size_x")->value(), c.shown_size) << c.cxs << " at item " << c.binning_index;
        EXPECT_EQ(box(panel, "offset_x")->value(), c.shown_offset) << c.cxo << " at item " << c.binning_index;
        // Loading keeps the stored values, whatever the boxes could show.
        EXPECT_EQ(panel.cxs(), c.cxs);
        EXPECT_EQ(panel.cxo(), c.cxo);
    }
}

TEST_F(RoiBinningTest, RecordTakesTheBoxesAndTheFactors) {
    PanelRoiBinning panel;
    panel.load(store(), "image2d/");
    combo(panel, "binning_x")->setCurrentIndex(1);
    combo(panel, "binning_y")->setCurrentIndex(3);
    // Set after the binning, so 3 and 4 count binned pixels and reach the record unchanged. Set
    // before it, the 3 would be rescaled by the factor 2 and show as 1.
    panel.set_offset_x(3);
    panel.set_offset_y(4);
    box(panel, "frame_offset")->setValue(12);
    box(panel, "frames")->setValue(-1);
    PipeImage2dParamsPOD params = params_of(panel);
    // The default 1024 is divided by each side's own factor: 1024 / 2 is 512 and 1024 / 8 is 128.
    // The record therefore holds binned sizes next to the factors, not the cached ones.
    EXPECT_EQ(params.xsize, 512);
    EXPECT_EQ(params.ysize, 128);
    EXPECT_EQ(params.xoffset, 3);
    EXPECT_EQ(params.yoffset, 4);
    EXPECT_EQ(params.xbinning, 2u);
    EXPECT_EQ(params.ybinning, 8u);
    EXPECT_EQ(params.tbinning, 1u);
    EXPECT_EQ(params.toffset, 12);
    // All frames: -1 widened with its sign, kept through binning changes.
    EXPECT_EQ(params.tsize, ~uint64_t(0));
    EXPECT_EQ(panel.cts(), -1);
    combo(panel, "binning_x")->setCurrentIndex(0);
    EXPECT_EQ(params_of(panel).tsize, ~uint64_t(0));
    box(panel, "frames")->setValue(250);
    EXPECT_EQ(params_of(panel).tsize, 250u);
    EXPECT_EQ(panel.cts(), 250);
}

// The record holds sizes in 16 unsigned bits and offsets in 16 signed bits:
// the boxes stop there instead of letting the value wrap.
TEST_F(RoiBinningTest, RegionBoxesStayInsideWhatTheRecordHolds) {
    struct Case {
        const char* box;
        int typed;
        int shown;
    };
    // Each limit is tried at its last valid value and one beyond. Cut to 16 bits, a size of 65536
    // would become 0 and an offset of 32768 would become -32768. At the lower end a size stops at
    // 1 and an offset at 0.
    const Case cases[] = {
        {"size_x", 65535, 65535},   {"size_x", 65536, 65535},   {"size_x", 0, 1},           {"size_y", 70000, 65535},
        {"offset_x", 32767, 32767}, {"offset_x", 32768, 32767}, {"offset_y", 65536, 32767}, {"offset_y", -5, 0},
    };
    for (const Case& c : cases) {
        PanelRoiBinning panel;
        panel.load(store(), "image2d/");
        box(panel, c.box)->setValue(c.typed);
        EXPECT_EQ(box(panel, c.box)->value(), c.shown) << c.box << " " << c.typed;
    }
    PanelRoiBinning panel;
    panel.load(store(), "image2d/");
    // The panel's setters have to meet the same limits as typing, and the record is read to show
    // that nothing wrapped on the way: 65536 arrives as 65535 and 40000 as 32767.
    panel.set_size_x(65536);
    panel.set_size_y(65535);
    panel.set_offset_x(65536);
    panel.set_offset_y(40000);
    const PipeImage2dParamsPOD params = params_of(panel);
    EXPECT_EQ(params.xsize, 65535);
    EXPECT_EQ(params.ysize, 65535);
    EXPECT_EQ(params.xoffset, 32767);
    EXPECT_EQ(params.yoffset, 32767);
}

TEST_F(RoiBinningTest, SettingsComeBackAfterSaveAndLoad) {
    {
        // This panel lives only in the inner block, so the second one can get its values from
        // nowhere but the store.
        PanelRoiBinning panel;
        panel.load(store(), "image2d/");
        combo(panel, "binning_x")->setCurrentIndex(2);
        panel.set_size_x(100);
        panel.set_offset_x(10);
        box(panel, "frame_offset")->setValue(5);
        box(panel, "frames")->setValue(-1);
        panel.save(store(), "image2d/");
    }
    // Region values are stored unbinned, 100 * 4 and 10 * 4, while the binning is stored as the
    // item index 2 and not as the factor 4. Loading needs both to show 100 and 10 again.
    EXPECT_EQ(store().value("image2d/cxs").toLongLong(), 400);
    EXPECT_EQ(store().value("image2d/cxo").toLongLong(), 40);
    EXPECT_EQ(store().value("image2d/cto").toLongLong(), 5);
    EXPECT_EQ(store().value("image2d/cts").toLongLong(), -1);
    EXPECT_EQ(store().value("image2d/bx").toInt(), 2);
    EXPECT_EQ(store().value("image2d/by").toInt(), 0);
    EXPECT_EQ(store().value("image2d/bt").toInt(), 0);
    PanelRoiBinning panel;
    panel.load(store(), "image2d/");
    EXPECT_EQ(combo(panel, "binning_x")->currentText(), "4");
    EXPECT_EQ(box(panel, "size_x")->value(), 100);
    EXPECT_EQ(box(panel, "offset_x")->value(), 10);
    EXPECT_EQ(box(panel, "frame_offset")->value(), 5);
    EXPECT_EQ(panel.cxs(), 400);
}

using NewImagePanelTest = StoreTest;

TEST_F(NewImagePanelTest, CreateSendsTheRecordOfTheChosenFormatAndSource) {
    PanelNewImage panel;
    panel.load(store(), "image2d/");
    // Fresh store: 32-bit, colour map 0, data source "All".
    EXPECT_EQ(combo(panel, "pixel_format")->currentText(), "32-bit");
    EXPECT_EQ(combo(panel, "colour_map")->currentIndex(), 0);
    EXPECT_EQ(combo(panel, "data_source")->currentText(), "All");

    struct Case {
        const char* source;
        const char* format;
        int datasource, bitsize, stored_source;
    };
    // For the last two sources the record value and the list position are swapped: "Camera Image"
    // has 2 in the record and 1 in the store, "Blob Finder" the reverse. Mixing up the two would
    // fail there, whereas "All" is 0 in both and could not show it.
    const Case cases[] = {
        {"All", "8-bit", 0, 0, 0},
        {"Camera Image", "16-bit", 2, 1, 1},
        {"Blob Finder", "64-bit", 1, 3, 2},
    };
    QSignalSpy created(&panel, &PanelNewImage::create_image);
    for (const Case& c : cases) {
        combo(panel, "data_source")->setCurrentText(c.source);
        combo(panel, "pixel_format")->setCurrentText(c.format);
        panel.findChild<QPushButton*>("create")->click();
        ASSERT_FALSE(created.isEmpty());
        // Taking the signal out leaves the spy empty for the next round, so the check above proves
        // a new signal each time. A second signal from one click would stay behind and fail the
        // last check of the test.
        const auto params = created.takeLast().at(0).value<PipeImage2dParamsPOD>();
        EXPECT_EQ(params.datasource, c.datasource) << c.source;
        EXPECT_EQ(params.bitsize, c.bitsize) << c.format;
        EXPECT_EQ(params.colorspace, 0);
        EXPECT_EQ(params.xsize, 1024);
        PipeImage2dParamsPOD read;
        panel.get_params(read);
        EXPECT_EQ(read.datasource, c.datasource);
        EXPECT_EQ(read.bitsize, c.bitsize);
        // The item's index is stored, not its data.
        panel.save(store(), "image2d/");
        EXPECT_EQ(store().value("image2d/datasource").toInt(), c.stored_source) << c.source;
        EXPECT_EQ(store().value("image2d/bitsize").toInt(), c.bitsize);
        // A second panel reads the store back, which shows that the stored index leads to the same
        // item texts.
        PanelNewImage loaded;
        loaded.load(store(), "image2d/");
        EXPECT_EQ(combo(loaded, "data_source")->currentText(), c.source);
        EXPECT_EQ(combo(loaded, "pixel_format")->currentText(), c.format);
    }

    // A disabled "Create" sends nothing.
    panel.set_create_enabled(false);
    EXPECT_FALSE(panel.create_enabled());
    panel.findChild<QPushButton*>("create")->click();
    EXPECT_TRUE(created.isEmpty());
}

TEST_F(NewImagePanelTest, BrokenStoredIndexesFallBackToTheDefaults) {
    // Three kinds of bad index: one beyond the list, a negative one and a text that is no number.
    store().setValue("p/bitsize", 17);
    store().setValue("p/colorspace", -2);
    store().setValue("p/datasource", "camera");
    PanelNewImage panel;
    panel.load(store(), "p/");
    EXPECT_EQ(combo(panel, "pixel_format")->currentText(), "32-bit");
    EXPECT_EQ(combo(panel, "colour_map")->currentIndex(), 0);
    EXPECT_EQ(combo(panel, "data_source")->currentText(), "All");
}

TEST_F(NewImagePanelTest, HardwareRegionIsTakenOnlyWithTheAutomaticBoxChecked) {
    PanelNewImage panel;
    panel.load(store(), "image2d/");
    combo(panel, "binning_x")->setCurrentIndex(1);
    // Read after the binning was set, so that the comparison below sees only what the hardware
    // region changes.
    PipeImage2dParamsPOD before;
    panel.get_params(before);
    panel.use_hardware_roi(16, 640, 8, 480);
    PipeImage2dParamsPOD after;
    panel.get_params(after);
    EXPECT_EQ(after.xoffset, before.xoffset);
    EXPECT_EQ(after.xsize, before.xsize);
    EXPECT_EQ(after.yoffset, before.yoffset);
    EXPECT_EQ(after.ysize, before.ysize);

    panel.findChild<QCheckBox*>("auto_roi")->setChecked(true);
    // The numbers go into the boxes as they are, without being divided by the binning. With factor
    // 2 on the x side, 640 stands for 1280 unbinned pixels and 16 for 32.
    panel.use_hardware_roi(16, 640, 8, 480);
    panel.get_params(after);
    EXPECT_EQ(after.xoffset, 16);
    EXPECT_EQ(after.xsize, 640);
    EXPECT_EQ(after.yoffset, 8);
    EXPECT_EQ(after.ysize, 480);
    // Typed into binned boxes: the cache holds the unbinned region.
    EXPECT_EQ(panel.roi_panel()->cxs(), 1280);
    EXPECT_EQ(panel.roi_panel()->cxo(), 32);
    // Beyond the record's fields the boxes stop at their ends.
    panel.use_hardware_roi(0xFFFFFFFFu, 0xFFFFFFFFu, 70000, 70000);
    // Converted to int, 0xFFFFFFFF would be -1 and pull the boxes to their lower ends, so the
    // limit has to apply to the unsigned value.
    panel.get_params(after);
    EXPECT_EQ(after.xoffset, PanelRoiBinning::max_offset);
    EXPECT_EQ(after.xsize, PanelRoiBinning::max_size);
}

} // namespace
