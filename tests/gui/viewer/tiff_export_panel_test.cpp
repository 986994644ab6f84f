// The image TIFF export of the file reader window: the range controls, the
// size estimate and the pages written, read back with libtiff and tiffinfo.

#include "ViewerFiles.h"

#include "gui/main/MessageBoxCloser.h"

#include "hdf5/HDF5InputFile.h"
#include "hdf5/PanelHDF5InputTiffExport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Two routes lead through these tests. Some set the panel's controls and read back its estimate
// and export_config(). Others hand a 0-based range straight to hdf5_input_file_to_tiff and read
// the written file back. googletest builds a new fixture for each test, so no range or status line
// carries over from one test to the next.
class TiffExportPanel : public ViewerFiles {
protected:
    pHDF5InputFile open(const RecordingContent& content) {
        auto reader = std::make_shared<HDF5InputFile>();
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. After a
        // failed open the test goes on with a reader that is not open. The file name is fixed, so
        // a second call in one test would write to the same name again.
        EXPECT_TRUE(reader->open(write("rec.h5", content)));
        return reader;
    }

    // The widgets are found by object name, and findChild gives null for an unknown one. The tests
    // use the result unchecked, so renaming a control in the panel crashes them instead of failing
    // an expectation.
    QSpinBox* box(const char* name) { return panel.findChild<QSpinBox*>(name); }
    QCheckBox* all() { return panel.findChild<QCheckBox*>("all_image_frames"); }
    QString estimate() { return panel.estimate_label().text(); }

    PanelHDF5InputTiffExport panel;
};

// At 2 bytes a pixel one image takes 640 x 480 x 2 = 614 400 bytes, the unit of the estimates
// expected below.
RecordingContent twelve_vga_images() {
    RecordingContent c;
    c.images = 12;
    c.width = 640;
    c.height = 480;
    return c;
}

// The first sample of every page.
std::vector<int> first_samples(const QString& path) {
    std::vector<int> out;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    // A file that is missing or cannot be read as TIFF gives an empty list, the same as one
    // without pages.
    if (!tif) return out;
    // TIFFOpen has already read the first directory, so the body runs once before
    // TIFFReadDirectory moves on. That call returns 0 after the last page and ends the loop.
    do {
        // TIFFScanlineSize counts bytes and the samples have two. A row of 8 pixels is 16 bytes,
        // so the buffer gets 9 elements; the extra one covers an odd size and keeps row[0] valid.
        std::vector<uint16_t> row(size_t(TIFFScanlineSize(tif)) / 2 + 1);
        // A page whose first row cannot be read adds nothing, so it shows up as a list that is too
        // short.
        if (TIFFReadScanline(tif, row.data(), 0, 0) == 1) out.push_back(row[0]);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

// Each page's first sample and PageName tag ("" when it has none).
struct Page {
    int sample;
    std::string name;
    // EXPECT_EQ on two vectors of pages compares them element by element with this.
    bool operator==(const Page& o) const { return sample == o.sample && name == o.name; }
};

// googletest finds this through the namespace of Page and prints a readable pair when a comparison
// fails.
std::ostream& operator<<(std::ostream& out, const Page& p) { return out << "{" << p.sample << ", " << p.name << "}"; }

std::vector<Page> pages(const QString& path) {
    std::vector<Page> out;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif) return out;
    do {
        std::vector<uint16_t> row(size_t(TIFFScanlineSize(tif)) / 2 + 1);
        // Reset for each page, so that a page without the tag cannot take over the name of the
        // page before it. The text belongs to libtiff and is copied into the Page before the next
        // directory is read.
        const char* name = nullptr;
        // The result is not looked at here, unlike in first_samples: a page with an unreadable row
        // still counts as a page and keeps its name.
        TIFFReadScanline(tif, row.data(), 0, 0);
        out.push_back({row[0], TIFFGetField(tif, TIFFTAG_PAGENAME, &name) == 1 && name ? name : ""});
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

// Twelve frames; frames 1, 2 and 7 were recorded without an image.
RecordingContent twelve_frames_three_without_image() {
    RecordingContent c;
    c.frames = 12;
    c.images = 12;
    // These are 0-based indexes. In the panel and in the messages, which count from 1, they are
    // frames 2, 3 and 8. Nine of the twelve frames keep an image.
    c.frames_without_image = {1, 2, 7};
    return c;
}

// Presses "cancel" of the export's progress dialog, as a user would.
void press_cancel() {
    // The active modal widget may be null or a message box instead of the progress dialog. The
    // cast gives null in both cases and nothing is pressed.
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "cancel") button->click();
}

// Presses "cancel" once the user has read an error box.
class CancelAfterBox {
public:
    // The timer's handler keeps a reference to boxes, so the closer must outlive this object:
    // declare it first.
    explicit CancelAfterBox(const MessageBoxCloser& boxes) {
        // The timer repeats, so a tick that comes before the box, or while no progress dialog is
        // active, costs nothing; a later tick tries again. It fires only while events are being
        // processed.
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [&boxes] {
            if (!boxes.boxes.isEmpty()) press_cancel();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// The page of frame f (0-based) as the export writes it.
Page page_of(uint32_t f) { return {RecordingContent::image_value(f), "frame " + std::to_string(f + 1)}; }

TEST_F(TiffExportPanel, StartsWithAllFramesAndNoEstimate) {
    EXPECT_TRUE(all()->isChecked());
    EXPECT_FALSE(box("from")->isEnabled());
    EXPECT_FALSE(box("to")->isEnabled());
    // The limit that holds until set_file replaces it with the recording's frame count, 12 in the
    // next test.
    EXPECT_EQ(box("to")->maximum(), 0x100000);
    EXPECT_EQ(estimate(), "");
}

TEST_F(TiffExportPanel, TwelveVgaImagesOfSixteenBitsAreEstimatedAtTheirPixelBytes) {
    const pHDF5InputFile reader = open(twelve_vga_images());
    panel.set_file(*reader);
    EXPECT_EQ(box("from")->value(), 1);
    EXPECT_EQ(box("to")->value(), 12);
    EXPECT_EQ(box("to")->maximum(), 12);
    // 12 images x 614 400 bytes, with the digits grouped in threes by blanks.
    EXPECT_EQ(estimate(), "7 372 800 bytes");
}

TEST_F(TiffExportPanel, ToNeverStaysBelowFrom) {
    const pHDF5InputFile reader = open(twelve_vga_images());
    panel.set_file(*reader);
    all()->setChecked(false);
    EXPECT_TRUE(box("from")->isEnabled());
    const struct {
        const char* what;
        int from, to; // set in this order
        int shown_to;
        const char* estimate;
    } table[] = {
        {"to set below from", 6, 3, 6, "614 400 bytes"},
        {"from set above to", 9, 9, 9, "614 400 bytes"},
        {"a range of four", 2, 5, 5, "2 457 600 bytes"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // "From" still holds the previous row's value here. The 4 therefore stands only in the
        // first row, where "from" is 1; in the later rows the rule under test keeps "to" at 6 and
        // then at 9.
        box("to")->setValue(4);
        box("from")->setValue(row.from);
        // In the first row this asks for 3 while "from" is 6, and "to" must end at 6. That leaves
        // one image, hence 614 400 bytes; the last row, 2 to 5, holds four.
        box("to")->setValue(row.to);
        EXPECT_EQ(box("from")->value(), row.from);
        EXPECT_EQ(box("to")->value(), row.shown_to);
        EXPECT_EQ(estimate(), row.estimate);
        const HDF5TiffExportConfig c = panel.export_config();
        // The boxes count frames from 1 and the config from 0, both ends included: 2 to 5 in the
        // boxes becomes 1 to 4.
        EXPECT_EQ(c.first, uint32_t(row.from - 1));
        EXPECT_EQ(c.last, uint32_t(row.shown_to - 1));
    }
}

TEST_F(TiffExportPanel, AllImageFramesCoverEveryImageWhateverTheRangeHolds) {
    RecordingContent content;
    content.images = 6;
    const pHDF5InputFile reader = open(content);
    panel.set_file(*reader);
    all()->setChecked(false);
    box("from")->setValue(3);
    box("to")->setValue(4);
    // The boxes still hold 3 and 4 from above, so an export_config() that read them would give 2
    // and 3 instead of the 0 and 5 expected below.
    all()->setChecked(true);
    EXPECT_FALSE(box("from")->isEnabled());
    EXPECT_EQ(estimate(), "384 bytes"); // 8 x 4 pixels of 2 bytes, 6 images
    const HDF5TiffExportConfig c = panel.export_config();
    EXPECT_EQ(c.first, 0u);
    EXPECT_EQ(c.last, 5u);

    const QString out = qpath("all.tif");
    hdf5_input_file_to_tiff(out, reader, c, nullptr);
    EXPECT_EQ(first_samples(out), (std::vector<int>{100, 101, 102, 103, 104, 105}));
}

TEST_F(TiffExportPanel, ExportWritesOnePagePerImageOfTheRange) {
    RecordingContent content;
    content.images = 5;
    const pHDF5InputFile reader = open(content);
    // Both ends of a range are 0-based and included. {3, 1} is put in order as 1 to 3. With five
    // images the last index is 4, so {30, 40} shrinks to 4 alone and {2, 4000} to 2 to 4.
    const struct {
        const char* what;
        HDF5TiffExportConfig range;
        std::vector<int> samples;
    } table[] = {
        {"one image, index 4", {4, 4}, {104}},
        {"reversed range", {3, 1}, {101, 102, 103}},
        {"range beyond the images gives the last", {30, 40}, {104}},
        {"end beyond the images is cut", {2, 4000}, {102, 103, 104}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const QString out = qpath("range.tif");
        // The rows share one file name. Without the removal, an export that wrote nothing could
        // pass on the pages left by the row before.
        QFile::remove(out);
        hdf5_input_file_to_tiff(out, reader, row.range, nullptr);
        EXPECT_EQ(first_samples(out), row.samples);
    }
}

TEST_F(TiffExportPanel, TiffinfoSeesEveryImageAsANumberedPageOfAStack) {
    RecordingContent content;
    content.images = 4;
    const pHDF5InputFile reader = open(content);
    const QString out = qpath("stack.tif");
    hdf5_input_file_to_tiff(out, reader, {0, 3}, nullptr);
    const std::string info = tiffinfo(out);
    EXPECT_EQ(count_of(info, "TIFF Directory at offset"), 4) << info;
    EXPECT_EQ(count_of(info, "Subfile Type:"), 4) << info;
    EXPECT_EQ(count_of(info, "(3 = 0x3)"), 4) << info;
    for (int i = 0; i < 4; ++i) {
        // tiffinfo prints the page's number, from 0, and then the total. The total is 0 on each
        // page, which TIFF defines as "not known".
        const std::string page = "Page Number: " + std::to_string(i) + "-0";
        EXPECT_EQ(count_of(info, page), 1) << page << " in:\n" << info;
    }
    EXPECT_EQ(count_of(info, "Image Width: 8 Image Length: 4"), 4) << info;
    EXPECT_EQ(count_of(info, "Bits/Sample: 16"), 4) << info;
}

TEST_F(TiffExportPanel, NothingIsWrittenForAClosedReaderOrAFileWithoutImages) {
    auto closed = std::make_shared<HDF5InputFile>();
    RecordingContent no_images;
    no_images.frames = 3;
    const pHDF5InputFile without_images = open(no_images);
    // The three cases are a reader that never opened a file, an open recording with frames but no
    // images, and a null pointer.
    for (const pHDF5InputFile& reader : {closed, without_images, pHDF5InputFile()}) {
        const QString out = qpath("none.tif");
        hdf5_input_file_to_tiff(out, reader, {0, 0}, nullptr);
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(TiffExportPanel, RangesAreFrameNumbersAndFramesWithoutAnImageAreSkippedAndCounted) {
    const pHDF5InputFile reader = open(twelve_frames_three_without_image());
    panel.set_file(*reader);
    EXPECT_EQ(box("to")->value(), 12);  // frames, as the frame window counts them
    EXPECT_EQ(estimate(), "576 bytes"); // 9 images of 8 x 4 pixels of 2 bytes
    all()->setChecked(false);
    box("from")->setValue(2);
    box("to")->setValue(4);
    // Frames 2 to 4 are the indexes 1 to 3. Indexes 1 and 2 have no image, which leaves 8 x 4 x 2
    // = 64 bytes.
    EXPECT_EQ(estimate(), "64 bytes"); // frame 4's image only

    // The message box appears only when frames were skipped, so the row for frame 4 alone expects
    // none. Reversed ends are put in order in the message as well: {8, 6} reads "frames 7 to 9",
    // and index 7 is the one skipped.
    const struct {
        const char* what;
        HDF5TiffExportConfig range; // 0-based frame numbers
        std::vector<Page> pages;
        std::string boxes; // the message boxes, one a line
    } table[] = {
        {"all frames",
         {0, 11},
         {page_of(0), page_of(3), page_of(4), page_of(5), page_of(6), page_of(8), page_of(9), page_of(10),
          page_of(11)},
         "TIFF export: Exported frames 1 to 12: 9 pages written, 3 frames without an image skipped."},
        {"frames 4 to 4: frame 4's own image", {3, 3}, {page_of(3)}, ""},
        {"frames 1 to 3: one image, two skipped",
         {0, 2},
         {page_of(0)},
         "TIFF export: Exported frames 1 to 3: 1 page written, 2 frames without an image skipped."},
        {"frames 7 to 9, reversed",
         {8, 6},
         {page_of(6), page_of(8)},
         "TIFF export: Exported frames 7 to 9: 2 pages written, 1 frame without an image skipped."},
        {"frames 2 to 3: no image, no file",
         {1, 2},
         {},
         "TIFF export: No image in frames 2 to 3: nothing was written."},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const QString out = qpath("gaps.tif");
        QFile::remove(out);
        // In place before the export, since the boxes come up during that call, and new for each
        // row so that its list starts empty.
        MessageBoxCloser boxes;
        hdf5_input_file_to_tiff(out, reader, row.range, nullptr);
        EXPECT_EQ(pages(out), row.pages);
        // pages() gives an empty list for a missing file and for an unreadable one alike, so this
        // tells whether a file was left behind.
        EXPECT_EQ(QFile::exists(out), !row.pages.empty());
        EXPECT_EQ(boxes.boxes.join('\n').toStdString(), row.boxes);
    }
}

// The progress dialog of a short export is gone in a blink: the panel tells
// the pages as they are written and, at the end, that the export is done and
// where the file is.
TEST_F(TiffExportPanel, ExportTellsItsProgressAndItsEndNamingTheFile) {
    RecordingContent content;
    content.images = 4;
    const pHDF5InputFile reader = open(content);
    panel.set_file(*reader);
    const struct {
        const char* what;
        HDF5TiffExportConfig range;
        // One text before the first page and one after each page, so n pages give n + 1 texts. The
        // closing "Done" line is appended to them in the comparison below.
        QStringList progress;
        const char* done;
    } table[] = {
        {"four pages",
         {0, 3},
         {"0 of 4 pages written", "1 of 4 pages written", "2 of 4 pages written", "3 of 4 pages written",
          "4 of 4 pages written"},
         "Done: 4 pages written to "},
        {"one page", {2, 2}, {"0 of 1 pages written", "1 of 1 pages written"}, "Done: 1 page written to "},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const QString out = qpath("told.tif");
        QFile::remove(out);
        QStringList told;
        hdf5_input_file_to_tiff(out, reader, row.range, nullptr, [&](const QString& text) {
            told << text;
            panel.show_status(text);
        });
        const QString done = row.done + QDir::toNativeSeparators(out);
        EXPECT_EQ(told.join('\n').toStdString(), (row.progress + QStringList{done}).join('\n').toStdString());
        // The tool tip is compared rather than the label's text, because the label may shorten a
        // long path.
        EXPECT_EQ(panel.status_label().toolTip().toStdString(), done.toStdString());
        EXPECT_EQ(int(first_samples(out).size()), row.progress.size() - 1);
    }
}

TEST_F(TiffExportPanel, FailedOrCancelledExportTellsWhyAndHowFar) {
    RecordingContent content;
    content.images = 5;
    const pHDF5InputFile reader = open(content);
    panel.set_file(*reader);
    const auto show = [this](const QString& text) { panel.show_status(text); };
    {
        SCOPED_TRACE("a file that cannot be created");
        // The folder does not exist, so creating the file fails before a page is written.
        const QString out = qpath("no such folder/out.tif");
        MessageBoxCloser boxes;
        // Declared after boxes, whose list its timer reads, and so destroyed before it.
        CancelAfterBox cancel(boxes);
        hdf5_input_file_to_tiff(out, reader, {0, 4}, nullptr, show);
        const QString reason = "Unable to open TIFF file for writing: " + QDir::toNativeSeparators(out) +
                               ": No such file or directory";
        // The list is joined, so a second message box would add a line and fail the comparison.
        EXPECT_EQ(boxes.boxes.join('\n'), "Error: " + reason);
        EXPECT_EQ(panel.status_label().toolTip(),
                  "TIFF export to " + QDir::toNativeSeparators(out) + " failed: " + reason);
    }
    {
        SCOPED_TRACE("cancelled after two pages");
        const QString out = qpath("cancelled.tif");
        hdf5_input_file_to_tiff(out, reader, {0, 4}, nullptr, [&show](const QString& text) {
            show(text);
            // Pressed between this step and the next.
            if (text == "2 of 5 pages written") QTimer::singleShot(0, press_cancel);
        });
        EXPECT_EQ(
            panel.status_label().toolTip().toStdString(),
            ("TIFF export to " + QDir::toNativeSeparators(out) + " cancelled after 2 of 5 pages.").toStdString());
    }
}

// The end of an export is one line at any width: a long path gives up its
// middle, never the words around it, and the tool tip holds the whole text.
TEST_F(TiffExportPanel, EndLineStaysOneReadableLineWithLongPaths) {
    const QString deep = QDir::toNativeSeparators(
        "/home/operator/measurements/2024-05-17/campaign-eleven/detector-b/run-0042/exports/tiff/range.tif");
    // The failure text holds the path twice, once from the export and once in this reason. Its row
    // below therefore checks just the words before the first and after the second.
    const QString reason = "Unable to open TIFF file for writing: " + deep + ": Permission denied";
    const struct {
        const char* what;
        QString path;
        QString text;
        QString before, after; // what stays around the path
    } table[] = {
        {"done", deep, "Done: 2 pages written to " + deep, "Done: 2 pages written to ", ""},
        {"failed", deep, "TIFF export to " + deep + " failed: " + reason, "TIFF export to ", ": Permission denied"},
        {"cancelled", deep, "TIFF export to " + deep + " cancelled after 88 of 400 pages.", "TIFF export to ",
         " cancelled after 88 of 400 pages."},
        {"short path shows whole", "/tmp/r.tif", "Done: 2 pages written to /tmp/r.tif",
         "Done: 2 pages written to /tmp/r.tif", ""},
    };
    for (const int width : {900, 500}) {
        // The label has its real width only after the panel is shown and its layout has run, and
        // the shortening is measured against that width. Hence the resize, the show and the event
        // pass before the first text.
        panel.resize(width, panel.sizeHint().height());
        panel.show();
        QApplication::processEvents();
        for (const auto& row : table) {
            SCOPED_TRACE(row.what + std::string(" at ") + std::to_string(width));
            // The path is passed along with the text, which tells the panel which part may be
            // shortened.
            panel.show_status(row.text, row.path);
            QApplication::processEvents();
            const QLabel& line = panel.status_label();
            const QString shown = line.text();
            EXPECT_EQ(line.toolTip(), row.text);
            EXPECT_LE(line.fontMetrics().horizontalAdvance(shown), line.contentsRect().width())
                << shown.toStdString();
            // Half a line of slack for margins, yet too little for a second line: with a font
            // height of 16 the limit is 24, and two lines would need 32.
            EXPECT_LE(line.height(), line.fontMetrics().height() * 3 / 2) << "one line";
            EXPECT_TRUE(shown.startsWith(row.before)) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(row.after)) << shown.toStdString();
            // At the width the issue was seen at, the file's name stays too.
            if (width == 900) {
                // section('/', -1) is the part after the last slash, range.tif for the long path.
                // At 500 pixels the name may be shortened away, so it is not asked for there.
                EXPECT_TRUE(shown.contains(row.path.section('/', -1))) << shown.toStdString();
            }
        }
    }
    panel.hide();
}

} // namespace
