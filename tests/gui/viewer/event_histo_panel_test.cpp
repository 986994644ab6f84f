// The blob histogram settings of the file reader window: subset rules,
// frame bounds from the measurement map, size under binning and the memory
// shown.

#include "ViewerFiles.h"

#include "hdf5/HDF5InputFile.h"
#include "hdf5/PanelHDF5InputEventHisto.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include <memory>

namespace {

// Drives the blob histogram settings panel through its own widgets and compares the shown values
// and config() with tables of expected results. Each test writes a recording, opens it and hands
// it to the panel, then picks combo entries and sets spin boxes as a user would. One panel serves
// all the rows of a table, so settings carry over from row to row unless the loop sets them again.
// The widgets are found by object name, which ties these tests to the names the panel gives them.
class EventHistoPanel : public ViewerFiles {
protected:
    // Each call writes the same file name, so a test that calls it again has to release the
    // earlier file first.
    void open(const RecordingContent& content) {
        const std::string p = write("rec.h5", content);
        file = std::make_shared<HDF5InputFile>();
        ASSERT_TRUE(file->open(p));
        panel.set_file(file.get());
    }

    QComboBox* combo(const char* name) { return panel.findChild<QComboBox*>(name); }
    QSpinBox* box(const char* name) { return panel.findChild<QSpinBox*>(name); }
    // Picks by the entry's data, so the order and wording of the entries don't matter. For data
    // that no entry has, findData gives -1 and the combo is left without a selection.
    void choose(const char* name, int data) {
        QComboBox* c = combo(name);
        c->setCurrentIndex(c->findData(data));
    }
    QSize shown_size() { return QSize(box("histo_size_x")->value(), box("histo_size_y")->value()); }

    // Four measurements starting at frames 0, 10, 25 and 40; 50 frames.
    static RecordingContent four_measurements() {
        RecordingContent c;
        c.meas_to_frame = {0, 10, 25, 40};
        c.frames = 50;
        return c;
    }

    // Declared before the panel and therefore destroyed after it: the panel is given only a raw
    // pointer to this file.
    pHDF5InputFile file;
    PanelHDF5InputEventHisto panel;
};

TEST_F(EventHistoPanel, SeparateMeasurementsCannotGoWithSelectedFrames) {
    open(four_measurements());
    using C = HDF5EventHistoConfig;
    struct Step {
        const char* box;
        int data;
    };
    // Either order of the two choices must end at the same subset: separate measurements win over
    // selected frames.
    const struct {
        const char* what;
        std::vector<Step> steps;
        int subset;
        bool measurements_enabled;
        bool frames_enabled;
    } table[] = {
        {"frames selected, then measurements separated",
         {{"subset", C::select_frames}, {"grouping", C::separate_measurements}},
         C::select_measurements,
         true,
         false},
        {"measurements separated, then frames selected",
         {{"grouping", C::separate_measurements}, {"subset", C::select_frames}},
         C::select_measurements,
         true,
         false},
        {"separate frames keep selected frames",
         {{"grouping", C::separate_frames}, {"subset", C::select_frames}},
         C::select_frames,
         false,
         true},
        {"no subset leaves every range off",
         {{"subset", C::select_frames}, {"subset", C::no_subset}},
         C::no_subset,
         false,
         false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Undoes the row before; otherwise its separate measurements could turn this row's frame
        // selection into a measurement selection.
        choose("grouping", C::collapse_all);
        choose("subset", C::no_subset);
        for (const Step& step : row.steps) choose(step.box, step.data);
        EXPECT_EQ(combo("subset")->currentData().toInt(), row.subset);
        EXPECT_EQ(panel.config().subset, row.subset);
        EXPECT_EQ(box("meas_from")->isEnabled(), row.measurements_enabled);
        EXPECT_EQ(box("meas_to")->isEnabled(), row.measurements_enabled);
        EXPECT_EQ(box("frame_from")->isEnabled(), row.frames_enabled);
        EXPECT_EQ(box("frame_to")->isEnabled(), row.frames_enabled);
    }
}

// The boxes count from 1, the config from 0 with both ends included. Measurements 2 to 3 become 1
// to 2; their frames start at map entry 10 and end before the next measurement's 40, so 10 to 39.
// The last measurement has no next entry and ends at the file's last frame, 49.
TEST_F(EventHistoPanel, SelectedMeasurementsGiveTheirFramesFromTheMap) {
    open(four_measurements());
    EXPECT_EQ(box("meas_to")->maximum(), 4);
    EXPECT_EQ(box("meas_to")->value(), 4);
    EXPECT_EQ(box("frame_to")->value(), 50);
    choose("subset", HDF5EventHistoConfig::select_measurements);
    const struct {
        int from, to;
        int meas_first, meas_last, frame_first, frame_last;
    } table[] = {
        {2, 3, 1, 2, 10, 39},
        {1, 4, 0, 3, 0, 49},
        {4, 4, 3, 3, 40, 49},
        {1, 1, 0, 0, 0, 9},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
        // In this row order "from" never passes "to" at either step, so no result depends on how a
        // crossed range is handled.
        box("meas_from")->setValue(row.from);
        box("meas_to")->setValue(row.to);
        const HDF5EventHistoConfig c = panel.config();
        EXPECT_EQ(c.meas_first, row.meas_first);
        EXPECT_EQ(c.meas_last, row.meas_last);
        EXPECT_EQ(c.frame_first, row.frame_first);
        EXPECT_EQ(c.frame_last, row.frame_last);
    }
}

TEST_F(EventHistoPanel, AMissingMapEntryWidensTheFramesToTheWholeFile) {
    const struct {
        const char* what;
        RecordingContent content;
        int from, to;
    } table[] = {
        {"map whose records do not read",
         [] {
             RecordingContent c;
             c.meas_to_frame = {0, 10, 25};
             // With a readable map, measurement 2 would give frames 10 to 24.
             c.map_unreadable = true;
             c.frames = 40;
             return c;
         }(),
         2, 2},
        {"map whose records do not read, last measurement",
         [] {
             RecordingContent c;
             c.meas_to_frame = {0, 10, 25};
             // Here the last frame would be 39 with a readable map too, so only the first frame, 0
             // instead of 10, shows the fallback.
             c.map_unreadable = true;
             c.frames = 40;
             return c;
         }(),
         2, 3},
        {"no map at all",
         [] {
             RecordingContent c;
             c.frames = 40;
             return c;
         }(),
         0, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // The panel lets go of its raw pointer before the file is released, and both happen before
        // open() writes rec.h5 anew.
        panel.set_file(nullptr);
        file.reset();
        open(row.content);
        choose("subset", HDF5EventHistoConfig::select_measurements);
        box("meas_from")->setValue(row.from);
        box("meas_to")->setValue(row.to);
        const HDF5EventHistoConfig c = panel.config();
        EXPECT_EQ(c.frame_first, 0);
        EXPECT_EQ(c.frame_last, 39);
    }
}

// The unbinned size is what must survive: a width of 300 typed at binning 4 stands for 1200. The
// 20000 shows as 16384, the box's limit, but binning 2 must still give 10000, not 8192, so the
// clipped value may not be stored back. Division rounds down: 20000 / 64 shows as 312.
TEST_F(EventHistoPanel, BinningDividesTheChosenSizeWithoutLosingIt) {
    struct Step {
        int binning; // 0: type the width instead
        int typed_x;
        QSize shown;
    };
    const struct {
        const char* what;
        QSize start;
        std::vector<Step> steps;
    } table[] = {
        {"1000 x 800 at 8 and back", QSize(1000, 800), {{8, 0, QSize(125, 100)}, {1, 0, QSize(1000, 800)}}},
        {"halves and quarters",
         QSize(1000, 1000),
         {{2, 0, QSize(500, 500)}, {4, 0, QSize(250, 250)}, {1, 0, QSize(1000, 1000)}}},
        {"a width typed at 4 counts at 4",
         QSize(1000, 800),
         {{4, 0, QSize(250, 200)}, {0, 300, QSize(300, 200)}, {1, 0, QSize(1200, 800)}}},
        {"a size beyond the boxes shows once binned",
         QSize(20000, 64),
         {{1, 0, QSize(16384, 64)}, {2, 0, QSize(10000, 32)}, {64, 0, QSize(312, 1)}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Back to binning 1 first, so that the row's start is set as an unbinned size.
        choose("binning", 1);
        panel.set_histo_size(row.start);
        for (const Step& step : row.steps) {
            if (step.binning)
                choose("binning", step.binning);
            else
                box("histo_size_x")->setValue(step.typed_x);
            EXPECT_EQ(shown_size(), step.shown) << "binning " << step.binning;
        }
    }
}

// The memory is bins times histograms times bytes per bin, with 1000 x 1000 bins here. Three
// measurements at one byte give 3 000 000; 30 frames at two bytes give 60 000 000, and at four
// bytes 120 000 000. In the last row the measurement range is left untouched and still covers all
// 30 frames.
TEST_F(EventHistoPanel, RequiredMemoryCountsEveryHistogram) {
    RecordingContent content;
    content.meas_to_frame = {0, 10, 20};
    content.frames = 30;
    open(content);
    panel.set_histo_size(QSize(1000, 1000));
    using C = HDF5EventHistoConfig;
    const struct {
        int grouping, subset, pixel_format;
        const char* text;
    } table[] = {
        {C::separate_measurements, C::no_subset, 0, "3 000 000 bytes"},
        {C::collapse_all, C::no_subset, 0, "1 000 000 bytes"},
        {C::separate_frames, C::no_subset, 1, "60 000 000 bytes"},
        {C::separate_frames, C::select_measurements, 2, "120 000 000 bytes"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        choose("grouping", row.grouping);
        // Set after the grouping, because a change of grouping can change the subset.
        choose("subset", row.subset);
        choose("pixel_format", row.pixel_format);
        EXPECT_EQ(panel.required_memory_label().text(), row.text);
    }
}

} // namespace
