// The "HDF5 File Reader" window: what it shows of a file, the frame windows
// it opens, the "all" setting it keeps, files it cannot read and the image
// export through its file dialog.

#include "ViewerFiles.h"

#include "gui/window/ModalAnswer.h"

#include "hdf5/HDF5EventHisto.h"
#include "hdf5/PanelHDF5Input.h"
#include "hdf5/PanelHDF5InputTiffExport.h"
#include "image/ImageFramesWindow.h"
#include "shell/AppMediator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// What a frame window received when each of its frames was selected.
struct FrameWindowSeen {
    QString title;
    // Stays -1 in two cases: the click did not open exactly one frame window, or the window that
    // opened has no frame source. A source with no frames gives 0 instead.
    int frames = -1;
    int first_value = -1;    // first pixel of frame 0; -1 when none came
    std::vector<int> values; // first pixel of each frame; -1 for an empty view
};

// Fixture that owns the reader windows of a test and finds the frame windows they open. Reader
// windows live in windows_ until it is cleared. Frame windows belong to nobody here, so they are
// looked up among the application's top-level widgets and have to be closed between clicks, or the
// next lookup would count the old ones too.
class FileReaderWindow : public ViewerFiles {
protected:
    // The "all" setting outlives a window and a test run because it is kept in QSettings. Removing
    // it makes every test start from the default, whatever ran before.
    void SetUp() override {
        QSettings(mediator_.organisation(), mediator_.application()).remove("hdf5reader/open_all_image_frames");
    }
    void TearDown() override {
        close_frame_windows();
        windows_.clear();
    }

    // The fixture keeps ownership. The returned pointer is good until windows_ is cleared, which
    // TearDown does and one test does after each row.
    PanelHDF5Input* open_window(const std::string& path) {
        windows_.push_back(std::make_unique<PanelHDF5Input>(&mediator_, QString::fromStdString(path), nullptr));
        return windows_.back().get();
    }

    static std::vector<ImageFramesWindow*> frame_windows() {
        std::vector<ImageFramesWindow*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<ImageFramesWindow*>(w)) out.push_back(f);
        return out;
    }

    // These windows delete themselves on close, but Qt only posts that deletion as an event.
    // Sending the DeferredDelete events here destroys them at once. Without that, a closed window
    // would still be among the top-level widgets and the next click would seem to have opened two.
    static void close_frame_windows() {
        for (ImageFramesWindow* w : frame_windows()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Clicks a button of the window and reports the one frame window it
    // opened.
    static FrameWindowSeen click_for_frame_window(PanelHDF5Input* window, const char* button) {
        FrameWindowSeen seen;
        window->findChild<QPushButton*>(button)->click();
        const std::vector<ImageFramesWindow*> opened = frame_windows();
        // EXPECT and a plain return, because gtest's ASSERT macros need a function that returns
        // void. The caller then gets the -1 defaults and fails its own comparisons as well.
        EXPECT_EQ(opened.size(), 1u);
        if (opened.size() != 1) return seen;
        ImageFramesWindow* frames_window = opened.front();
        // close_frame_windows() relies on this attribute: without it a closed window would stay
        // alive and be found again.
        EXPECT_TRUE(frames_window->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_FALSE(frames_window->testAttribute(Qt::WA_QuitOnClose));
        seen.title = frames_window->windowTitle();
        if (AbstractImageFrames* source = frames_window->frames()) {
            seen.frames = source->nrFrames();
            // An empty view still adds an entry, so position i in values belongs to frame i. The
            // conditional yields an int, so -1 cannot be mistaken for a 16-bit pixel of 65535. The
            // lambda writes to the local seen, so frames may be selected only while this function
            // runs.
            QObject::connect(source, &AbstractImageFrames::dataChanged, [&seen](const DataView& view) {
                seen.values.push_back(view.data() ? *static_cast<const uint16_t*>(view.data()) : -1);
            });
            // Callers compare the whole list, so each selection has to emit dataChanged exactly
            // once, also for frame 0 and for a frame without an image.
            for (int i = 0; i < seen.frames; ++i) source->setSelectedFrame(i);
            if (!seen.values.empty()) seen.first_value = seen.values.front();
        }
        close_frame_windows();
        return seen;
    }

    // The name is the widget's object name. It has to exist in the window, as the result of the
    // lookup is used unchecked; renaming a widget in the panel means renaming it in these tests.
    static QString label(PanelHDF5Input* window, const char* name) {
        return window->findChild<QLabel*>(name)->text();
    }
    static QString comment(PanelHDF5Input* window) {
        return window->findChild<QPlainTextEdit*>("comment")->toPlainText();
    }
    static QSpinBox* box(PanelHDF5Input* window, const char* name) { return window->findChild<QSpinBox*>(name); }
    static QCheckBox* all(PanelHDF5Input* window) { return window->findChild<QCheckBox*>("all"); }

    // Declared before windows_: members are destroyed in reverse order, so the mediator outlives
    // the windows that hold a pointer to it.
    AppMediator mediator_;
    std::vector<std::unique_ptr<PanelHDF5Input>> windows_;
};

// Three measurements starting at frames 0, 5 and 12 of 20, one image each.
RecordingContent three_measurements() {
    RecordingContent c;
    c.comment = "three runs";
    // A measurement runs up to the next one's start, the last one up to the frame count: 5 - 0 =
    // 5, 12 - 5 = 7 and 20 - 12 = 8 frames.
    c.meas_to_frame = {0, 5, 12};
    c.frames = 20;
    c.images = 20;
    // Position first, then size: the first region is shown as "(1, 2)" and "8 x 4". All three
    // differ, so a label left over from another measurement is noticed.
    c.rois = {{1, 2, 8, 4}, {3, 4, 6, 2}, {5, 6, 4, 2}};
    c.blobs = {{1.0f, 1.0f, 0}, {2.0f, 2.0f, 6}, {3.0f, 3.0f, 13}};
    c.meas_to_blob = {0, 1, 2};
    return c;
}

TEST_F(FileReaderWindow, ShowsThePathAndTheOverviewOfARecording) {
    const std::string p = write("runs.h5", three_measurements());
    PanelHDF5Input* window = open_window(p);
    EXPECT_EQ(window->windowTitle(), "HDF5 File Reader");
    auto* path = window->findChild<QLineEdit*>("path");
    EXPECT_EQ(path->text().toStdString(), p);
    EXPECT_TRUE(path->isReadOnly());
    EXPECT_EQ(comment(window), "three runs");
    EXPECT_EQ(label(window, "measurement_count"), "3");
    EXPECT_EQ(label(window, "total_frames"), "20");
    EXPECT_EQ(label(window, "frames_in_measurement"), "5");
    // Frame numbers are shown counting from 1: start 0 reads "#1", and start 12 of the third
    // measurement reads "#13" below.
    EXPECT_EQ(label(window, "first_frame"), "#1");
    EXPECT_EQ(label(window, "frame_size"), "8 x 4");
    EXPECT_EQ(label(window, "frame_position"), "(1, 2)");
    EXPECT_EQ(label(window, "pixel_format"), pixel_format_name(1));
    EXPECT_EQ(label(window, "blob_count"), "3");
    EXPECT_EQ(box(window, "select_measurement")->maximum(), 3);
    EXPECT_TRUE(window->findChild<QPushButton*>("open_image_frames")->isEnabled());
    EXPECT_TRUE(window->findChild<PanelHDF5InputTiffExport*>()->isEnabled());

    // The spin box signals its new value before setValue returns, so the labels can be read
    // straight away without running the event loop.
    box(window, "select_measurement")->setValue(3);
    EXPECT_EQ(label(window, "frames_in_measurement"), "8");
    EXPECT_EQ(label(window, "first_frame"), "#13");
    EXPECT_EQ(label(window, "frame_size"), "4 x 2");
    EXPECT_EQ(label(window, "frame_position"), "(5, 6)");
}

TEST_F(FileReaderWindow, FilesThatCannotBeReadGiveAnEmptyWindowThatSaysWhy) {
    const std::string good = write("good.h5", three_measurements());
    ASSERT_TRUE(h5test::write_text_file(path("text.h5"), "this is not an HDF5 file\n"));
    ASSERT_TRUE(h5test::write_truncated_copy(good, path("truncated.h5"), 1000));
    for (const char* name : {"missing.h5", "text.h5", "truncated.h5"}) {
        SCOPED_TRACE(name);
        PanelHDF5Input* window = open_window(path(name));
        EXPECT_EQ(comment(window), "Could not open HDF5 file");
        for (const char* value : {"measurement_count", "total_frames", "frames_in_measurement", "first_frame",
                                  "frame_size", "frame_position", "pixel_format", "blob_count"})
            EXPECT_EQ(label(window, value), "") << value;
        EXPECT_FALSE(window->findChild<QPushButton*>("open_image_frames")->isEnabled());
        EXPECT_FALSE(window->findChild<PanelHDF5InputTiffExport*>()->isEnabled());
        // Selecting a measurement or asking for a histogram has to do nothing when no file is
        // open: the labels stay empty and no frame window appears.
        box(window, "select_measurement")->setValue(2);
        EXPECT_EQ(label(window, "frames_in_measurement"), "");
        window->findChild<QPushButton*>("view_histogram")->click();
        EXPECT_TRUE(frame_windows().empty());
    }
}

TEST_F(FileReaderWindow, TheAllSettingCarriesOverToTheNextWindow) {
    const std::string p = write("runs.h5", three_measurements());
    EXPECT_FALSE(all(open_window(p))->isChecked());
    // Each pass toggles the newest window and then opens another, which the next pass toggles. The
    // second window opens checked, the third unchecked, the fourth checked. The false in the
    // middle shows that switching off is stored too, and as the values alternate, each setChecked
    // is a real change.
    for (bool checked : {true, false, true}) {
        all(windows_.back().get())->setChecked(checked);
        EXPECT_EQ(all(open_window(p))->isChecked(), checked);
    }
}

TEST_F(FileReaderWindow, OpenImageFramesShowsTheImagesOfTheSelectedMeasurementOrAll) {
    PanelHDF5Input* window = open_window(write("runs.h5", three_measurements()));
    const struct {
        const char* what;
        int measurement;
        bool all;
        int frames;
        int first_value;
    } table[] = {
        {"first measurement", 1, false, 5, RecordingContent::image_value(0)},
        {"middle measurement", 2, false, 7, RecordingContent::image_value(5)},
        {"last measurement runs to the frame count", 3, false, 8, RecordingContent::image_value(12)},
        {"all images", 2, true, 20, RecordingContent::image_value(0)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // One reader window serves all rows. In the last row measurement 2 stays selected while
        // "all" is on, and the result still starts at frame 0 and has 20 frames.
        box(window, "select_measurement")->setValue(row.measurement);
        all(window)->setChecked(row.all);
        const FrameWindowSeen seen = click_for_frame_window(window, "open_image_frames");
        EXPECT_EQ(seen.title, "HDF5 Image Frames: runs.h5");
        EXPECT_EQ(seen.frames, row.frames);
        EXPECT_EQ(seen.first_value, row.first_value);
    }
}

TEST_F(FileReaderWindow, FrameWindowsShowEachFrameItsOwnImageWhenSomeFramesHaveNone) {
    RecordingContent content = three_measurements();
    // Frame 3 lies inside measurement 1, while 5 is the very first frame of measurement 2, so a
    // gap is met both in the middle and at the start of a range.
    content.frames_without_image = {3, 5};
    PanelHDF5Input* window = open_window(write("gaps.h5", content));
    // Frame f shows image_value(f); frames 3 and 5 were recorded without
    // an image and show none.
    const auto own = [](int first, int end) {
        std::vector<int> out;
        // own(0, 5) gives the values of frames 0, 1 and 2, then -1, then that of frame 4. Were
        // images simply counted off, frame 3 would show the image of frame 4.
        for (int f = first; f < end; ++f) out.push_back(f == 3 || f == 5 ? -1 : RecordingContent::image_value(f));
        return out;
    };
    const struct {
        const char* what;
        int measurement;
        bool all;
        std::vector<int> values;
    } table[] = {
        {"measurement 1, frames 0 to 4", 1, false, own(0, 5)},
        {"measurement 2, frames 5 to 11", 2, false, own(5, 12)},
        {"measurement 3, frames 12 to 19", 3, false, own(12, 20)},
        {"all frames", 1, true, own(0, 20)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        box(window, "select_measurement")->setValue(row.measurement);
        all(window)->setChecked(row.all);
        EXPECT_EQ(click_for_frame_window(window, "open_image_frames").values, row.values);
    }
}

TEST_F(FileReaderWindow, UnknownFrameBoundsOpenAnEmptyFrameWindow) {
    RecordingContent content = three_measurements();
    // With no readable map the range of a measurement is unknown. The window still opens under its
    // usual title, but without a frame source.
    content.map_unreadable = true;
    PanelHDF5Input* window = open_window(write("runs.h5", content));
    const FrameWindowSeen seen = click_for_frame_window(window, "open_image_frames");
    EXPECT_EQ(seen.title, "HDF5 Image Frames: runs.h5");
    EXPECT_EQ(seen.frames, -1); // no source
}

TEST_F(FileReaderWindow, OverviewAndFrameWindowAgreeOnAMapThatRunsBackwardsOrBeyondTheFrames) {
    const struct {
        const char* what;
        std::vector<uint32_t> map;
        int measurement;
        int frames; // in the overview and in the frame window
        int first_value;
    } table[] = {
        {"start before a backward step", {0, 10, 5}, 1, 10, RecordingContent::image_value(0)},
        {"next start lies before its own", {0, 10, 5}, 2, 0, -1},
        {"last measurement after the step", {0, 10, 5}, 3, 15, RecordingContent::image_value(5)},
        // A recording cut off in a flush can hold measurement starts beyond
        // its frame records: those measurements are left out, and the one
        // before runs to the last frame.
        {"next start beyond the frames recorded", {0, 30}, 1, 20, RecordingContent::image_value(0)},
        {"last start before the frames end", {0, 10, 30}, 2, 10, RecordingContent::image_value(10)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        RecordingContent content;
        // In {0, 10, 5} measurement 1 has 10 - 0 = 10 frames, measurement 2 has none as its
        // successor starts at 5, and measurement 3 has 20 - 5 = 15. In {0, 30} the start 30 lies
        // past the 20 frames, so measurement 1 gets all 20.
        content.meas_to_frame = row.map;
        content.frames = 20;
        content.images = 20;
        PanelHDF5Input* window = open_window(write("map.h5", content));
        box(window, "select_measurement")->setValue(row.measurement);
        EXPECT_EQ(label(window, "frames_in_measurement"), QString::number(row.frames));
        const FrameWindowSeen seen = click_for_frame_window(window, "open_image_frames");
        EXPECT_EQ(std::max(seen.frames, 0), row.frames); // -1: no source
        EXPECT_EQ(seen.first_value, row.first_value);
        // Every row writes the same map.h5, so the reader that has it open must be gone before the
        // next write.
        windows_.clear();
    }
}

TEST_F(FileReaderWindow, AFileWithoutImagesStillShowsBlobHistograms) {
    RecordingContent content = three_measurements();
    content.images = 0;
    PanelHDF5Input* window = open_window(write("blobs.h5", content));
    EXPECT_FALSE(window->findChild<QPushButton*>("open_image_frames")->isEnabled());
    EXPECT_FALSE(window->findChild<PanelHDF5InputTiffExport*>()->isEnabled());
    // Grouping is left at its default, which puts the blobs of the whole file into a single
    // histogram frame.
    const FrameWindowSeen seen = click_for_frame_window(window, "view_histogram");
    EXPECT_EQ(seen.title, "HDF5 Blobs: blobs.h5");
    EXPECT_EQ(seen.frames, 1);
}

TEST_F(FileReaderWindow, AMeasurementWithoutRegionKeepsTheSizeShownBefore) {
    const struct {
        const char* what;
        std::vector<h5test::ROI> rois;
        std::vector<int> selections;
        const char* size;
        const char* position;
    } table[] = {
        {"region of measurement 1 only", {{1, 2, 30, 40}}, {1, 3}, "30 x 40", "(1, 2)"},
        {"measurement 2 shown before 3", {{1, 2, 30, 40}, {3, 4, 50, 60}}, {2, 3}, "50 x 60", "(3, 4)"},
        {"no regions: image 0's size, no position", {}, {1, 2, 3}, "8 x 4", ""},
    };
    int file = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        RecordingContent content = three_measurements();
        content.rois = row.rois;
        // A new file each: the windows keep theirs open.
        PanelHDF5Input* window = open_window(write("rois" + std::to_string(++file) + ".h5", content));
        // The order counts: in the second row measurement 3 has no region and keeps the 50 x 60 of
        // measurement 2, shown just before it, not the 30 x 40 of measurement 1.
        for (int m : row.selections) box(window, "select_measurement")->setValue(m);
        EXPECT_EQ(label(window, "frame_size"), row.size);
        EXPECT_EQ(label(window, "frame_position"), row.position);
    }
}

TEST_F(FileReaderWindow, HistogramSizeStartsAtRegionZeroOrAThousandSquare) {
    const struct {
        const char* what;
        std::vector<h5test::ROI> rois;
        int x, y;
    } table[] = {
        {"region 0", {{0, 0, 640, 480}}, 640, 480},
        {"no region", {}, 1000, 1000},
    };
    int file = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        RecordingContent content = three_measurements();
        content.rois = row.rois;
        // A new file each: the windows keep theirs open.
        PanelHDF5Input* window = open_window(write("rois" + std::to_string(++file) + ".h5", content));
        // Without a region the histogram does not fall back to the size of image 0, as the frame
        // size label does: the images are 8 x 4, yet the boxes start at 1000.
        EXPECT_EQ(box(window, "histo_size_x")->value(), row.x);
        EXPECT_EQ(box(window, "histo_size_y")->value(), row.y);
    }
}

// Answers the save dialog with the path given (or cancels it) and lets the
// progress dialog of the export run to its end.
struct SaveDialogAnswer {
    explicit SaveDialogAnswer(QString answer) : path(std::move(answer)) {}
    // An empty path means cancel.
    QString path;
    int asked = 0;
    // Declared last, so path and asked are ready before the callback can run and are still there
    // when it goes. The callback holds this, so the struct must stay where it was built.
    ModalAnswer answer{[this](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Other modal widgets, such as the progress dialog, are left alone.
        if (!dialog) return;
        ++asked;
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // accept() is virtual, so the call through QDialog still runs the file dialog's own
        // version.
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    }};
};

TEST_F(FileReaderWindow, ImageExportWritesTheChosenFile) {
    PanelHDF5Input* window = open_window(write("runs.h5", three_measurements()));
    auto* panel = window->findChild<PanelHDF5InputTiffExport*>();
    panel->findChild<QCheckBox*>("all_image_frames")->setChecked(false);
    panel->findChild<QSpinBox*>("from")->setValue(5);
    panel->findChild<QSpinBox*>("to")->setValue(7);
    const QString out = qpath("export.tif");
    {
        // Lives in its own block so that it is gone before save is made; otherwise two answers
        // would compete for the next file dialog.
        SaveDialogAnswer cancel{QString()};
        panel->findChild<QPushButton*>("export_images")->click();
        EXPECT_EQ(cancel.asked, 1);
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(panel->status_label().text(), "");
    }
    SaveDialogAnswer save(out);
    panel->findChild<QPushButton*>("export_images")->click();
    EXPECT_EQ(save.asked, 1);
    // The end is told in the panel, naming the file.
    EXPECT_EQ(panel->status_label().toolTip().toStdString(),
              ("Done: 3 pages written to " + QDir::toNativeSeparators(out)).toStdString());
    const std::string info = tiffinfo(out);
    EXPECT_EQ(count_of(info, "TIFF Directory at offset"), 3) << info;
    // Pages are numbered from 0, so the third and last one carries 2.
    EXPECT_EQ(count_of(info, "Page Number: 2-0"), 1) << info;
}

TEST_F(FileReaderWindow, HistogramExportWritesOnePagePerMeasurement) {
    PanelHDF5Input* window = open_window(write("runs.h5", three_measurements()));
    auto* grouping = window->findChild<QComboBox*>("grouping");
    // Looked up by its stored value, so the entries of the box may change order.
    grouping->setCurrentIndex(grouping->findData(int(HDF5EventHistoConfig::separate_measurements)));
    const QString out = qpath("histograms.tif");
    SaveDialogAnswer save(out);
    window->findChild<QPushButton*>("export_histograms")->click();
    EXPECT_EQ(save.asked, 1);
    const std::string info = tiffinfo(out);
    EXPECT_EQ(count_of(info, "TIFF Directory at offset"), 3) << info;
    // All pages have the size of region 0, though the regions of measurements 2 and 3 are 6 x 2
    // and 4 x 2.
    EXPECT_EQ(count_of(info, "Image Width: 8 Image Length: 4"), 3) << info;
    // Its end is told as the image export tells it.
    auto* line = window->findChild<QLabel*>("histogram_export_status");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->toolTip().toStdString(),
              ("Done: 3 pages written to " + QDir::toNativeSeparators(out)).toStdString());
}

TEST_F(FileReaderWindow, HistogramExportTellsWhyItFailed) {
    PanelHDF5Input* window = open_window(write("runs.h5", three_measurements()));
    const QString out = qpath("no such folder/histograms.tif");
    SaveDialogAnswer save(out);
    // The error box is read and closed, then the progress dialog cancelled.
    bool error_seen = false;
    ModalAnswer close_error_then_cancel{[&error_seen](QWidget* modal) {
        if (qobject_cast<QMessageBox*>(modal)) {
            error_seen = true;
            modal->close();
        } else if (error_seen && qobject_cast<QProgressDialog*>(modal)) {
            // Closed only once the error box was seen: cancelling earlier could end the export
            // before it fails.
            modal->close();
        }
    }};
    window->findChild<QPushButton*>("export_histograms")->click();
    auto* line = window->findChild<QLabel*>("histogram_export_status");
    ASSERT_TRUE(line);
    // The file dialog may hand the folder over by another name (a link
    // resolved): the path is compared from the folder made up here on.
    const QString told = line->toolTip();
    const QString file = QDir::toNativeSeparators("/no such folder/histograms.tif");
    EXPECT_TRUE(told.startsWith("TIFF export to ")) << told.toStdString();
    EXPECT_TRUE(told.contains(file + " failed: Unable to open TIFF file for writing: ")) << told.toStdString();
    // The path occurs twice in the message, after "TIFF export to" and again before the system's
    // reason, so the start, middle and end are checked separately.
    EXPECT_TRUE(told.endsWith(file + ": No such file or directory")) << told.toStdString();
}

} // namespace
