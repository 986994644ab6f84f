// A file made by the program's own recorder from the fake library's camera
// pipes, opened by the viewer's reader: counts, one measurement's frames,
// its histograms, and their TIFF export read back with tiffinfo and libtiff.

#include "HistogramChecks.h"
#include "gui/hdf5/RecordingFixture.h"
#include "support/CommandOutput.h"

#include "hdf5/HDF5EventHisto.h"
#include "hdf5/HDF5ImageFrames.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <tiffio.h>

#include <cstdio>
#include <string>

namespace {

using fake_tdc::CameraFrame;

// Builds a 6 x 4 16-bit frame. The index counts within a measurement, so an index that starts
// again at 0 opens the next one. The seed gives the pixels their content, which lets two frames
// with equal indices be told apart.
CameraFrame frame16(uint32_t index, uint32_t seed) {
    CameraFrame f;
    f.index = index;
    f.width = 6;
    f.height = 4;
    f.x_offset = 10;
    f.y_offset = 20;
    f.pixel_format = 1;
    f.seed = seed;
    return f;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class RecordedFile : public RecordingFixture {
protected:
    // Two measurements of three and two 16-bit frames, with 3 and 4 blobs.
    void record_two_measurements() {
        // Blobs are numbered through the whole file in this order: 0 and 1 belong to frame 0, none
        // to frame 1, 2 to frame 2, 3 to frame 3, and 4 to 6 to frame 4. The tests below depend on
        // these numbers.
        const std::vector<FrameWithBlobs> frames = {
            {frame16(0, 0), {{1, 1}, {2.5f, 1.5f}}},
            {frame16(1, 1), {}},
            {frame16(2, 2), {{3, 2}}},
            {frame16(0, 3), {{4, 3}}},
            {frame16(1, 4), {{5, 0}, {5.9f, 0}, {5, 0.2f}}},
        };
        HDF5CamStream recorder;
        record(recorder, params(true, true, "round trip"), frames);
        // A failing ASSERT returns from this helper only; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(file->open(path()));
    }

    // Held by shared pointer because the frame source and the TIFF export take it in that form.
    pHDF5InputFile file = std::make_shared<HDF5InputFile>();
};

TEST_F(RecordedFile, opens_with_its_counts_and_the_frames_of_one_measurement) {
    record_two_measurements();
    // Each of these frames has pixels, so images and frames agree in number; the next test pulls
    // the two counts apart.
    EXPECT_EQ(file->image_count(), 5u);
    EXPECT_EQ(file->frame_count(), 5u);
    EXPECT_EQ(file->measurement_count(), 2u);
    EXPECT_EQ(file->blob_count(), 7u);
    EXPECT_EQ(file->user_comment(), "round trip");
    EXPECT_EQ(file->frames_in_measurement(0), 3u);
    EXPECT_EQ(file->frames_in_measurement(1), 2u);
    // Frame numbers here run through the file: measurement 0 holds frames 0 to 2, so frame 4 lies
    // in measurement 1.
    EXPECT_EQ(file->measurement_of_frame(4), 1u);
    const auto roi = file->measurement_roi(1);
    ASSERT_TRUE(roi);
    EXPECT_EQ(roi->x, 10u);
    EXPECT_EQ(roi->y, 20u);
    EXPECT_EQ(roi->w, 6u);
    EXPECT_EQ(roi->h, 4u);

    const auto first = file->first_frame_of_measurement(1);
    ASSERT_TRUE(first);
    // The window is half open: measurement 1 starts at frame 3 and has two frames, giving 3 up to
    // but not including 5.
    HDF5ImageFrames frames(file, *first, *first + file->frames_in_measurement(1));
    ASSERT_EQ(frames.nrFrames(), 2);
    EXPECT_EQ(frames.frameSize(), QSize(6, 4));
    // The spy records only what is emitted after its construction, so it has to exist before the
    // selection.
    QSignalSpy spy(&frames, &AbstractImageFrames::dataChanged);
    // The selection counts within the window: 1 means file frame 3 + 1 = 4, which was recorded
    // with seed 4.
    frames.setSelectedFrame(1);
    ASSERT_EQ(spy.count(), 1);
    const DataView view = spy.at(0).at(0).value<DataView>();
    // Must hold before the cast below, which reads the data as 16-bit pixels.
    ASSERT_EQ(view.pixel_format(), 1);
    const auto* pixels = static_cast<const uint16_t*>(view.data());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixels[y * 6 + x], fake_tdc::camera_pixel(frame16(1, 4), x, y)) << x << ", " << y;
}

// Image numbers fall behind frame numbers once a frame lacks an image: frame 2 has image 1 and
// frame 4 has image 2. Reading images by frame number would show a neighbour's pixels, which the
// distinct seeds reveal.
TEST_F(RecordedFile, frames_recorded_without_an_image_leave_every_other_frame_its_own) {
    // Frame 1 carries no pixels and frame 3 a pixel format the recorder does
    // not store: neither gets a raw image.
    std::vector<CameraFrame> frames = {frame16(0, 0), frame16(1, 1), frame16(2, 2), frame16(0, 3),
                                       frame16(1, 4), frame16(2, 5), frame16(0, 6), frame16(1, 7)};
    frames[1].pixels = false;
    frames[3].pixel_format = 2;
    std::vector<FrameWithBlobs> recorded;
    for (const CameraFrame& f : frames) recorded.push_back({f, {}});
    HDF5CamStream recorder;
    record(recorder, params(true, false), recorded);
    ASSERT_TRUE(file->open(path()));
    ASSERT_EQ(file->image_count(), 6u);
    // The index returns to 0 at frames 3 and 6, hence three measurements of 3, 3 and 2 frames.
    ASSERT_EQ(file->measurement_count(), 3u);

    for (uint32_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(testing::Message() << "measurement " << m);
        const auto first = file->first_frame_of_measurement(m);
        ASSERT_TRUE(first);
        HDF5ImageFrames window(file, *first, *first + file->frames_in_measurement(m));
        QSignalSpy spy(&window, &AbstractImageFrames::dataChanged);
        for (int i = 0; i < window.nrFrames(); ++i) window.setSelectedFrame(i);
        // One signal per selection, also for a frame without an image, so that signal i can be
        // matched to frame first + i below.
        ASSERT_EQ(spy.count(), window.nrFrames());
        for (int i = 0; i < spy.count(); ++i) {
            const uint32_t f = *first + uint32_t(i);
            SCOPED_TRACE(testing::Message() << "frame " << f);
            const DataView view = spy.at(i).at(0).value<DataView>();
            // A frame without an image still gets its signal, but with a view that has no data.
            if (f == 1 || f == 3) {
                EXPECT_EQ(view.data(), nullptr);
                continue;
            }
            ASSERT_NE(view.data(), nullptr);
            const auto* pixels = static_cast<const uint16_t*>(view.data());
            EXPECT_EQ(pixels[0], fake_tdc::camera_pixel(frames[f], 0, 0));
            // The last pixel, row 3 and column 5, is element 23 of 24; together with the first it
            // catches a shifted image.
            EXPECT_EQ(pixels[3 * 6 + 5], fake_tdc::camera_pixel(frames[f], 5, 3));
        }
    }
}

TEST_F(RecordedFile, histograms_of_its_measurements_and_frames_hold_its_blobs) {
    record_two_measurements();
    HDF5EventHistoConfig config;
    config.size_x = 8;
    config.size_y = 4;
    // One histogram per measurement, so the index passed to event_histogram_frame picks the
    // measurement.
    config.grouping = HDF5EventHistoConfig::separate_measurements;
    config.meas_last = 1;
    const DataView first = event_histogram_frame(*file, config, 0);
    EXPECT_EQ(h5test::bin_sum(first), 3);
    EXPECT_EQ(h5test::bin_at(first, 1, 1), 1);
    // The blob at (2.5, 1.5) counts in bin (2, 1): the fraction is dropped, not rounded.
    EXPECT_EQ(h5test::bin_at(first, 2, 1), 1);
    EXPECT_EQ(h5test::bin_at(first, 3, 2), 1);
    const DataView second = event_histogram_frame(*file, config, 1);
    EXPECT_EQ(h5test::bin_sum(second), 4);
    // (5, 0), (5.9, 0) and (5, 0.2) share this bin; the blob at (4, 3) brings the sum to 4.
    EXPECT_EQ(h5test::bin_at(second, 5, 0), 3);

    const BlobRange frame4 = blob_range_of_frame(*file, 4);
    // Frames 0 to 3 hold 2 + 0 + 1 + 1 = 4 blobs, so frame 4 begins at blob 4. The end is
    // exclusive.
    EXPECT_EQ(frame4.first, 4u);
    EXPECT_EQ(frame4.end, 7u);
    const BlobRange frame1 = blob_range_of_frame(*file, 1);
    // A frame without blobs gives an empty range placed where its blobs would have been.
    EXPECT_EQ(frame1.first, 2u);
    EXPECT_EQ(frame1.end, 2u);
}

TEST_F(RecordedFile, histogram_export_writes_one_tiff_page_per_histogram) {
    record_two_measurements();
    HDF5EventHistoConfig config;
    config.size_x = 8;
    config.size_y = 4;
    config.pixel_format = 1;
    config.grouping = HDF5EventHistoConfig::separate_frames;
    config.subset = HDF5EventHistoConfig::select_frames;
    config.frame_first = 2;
    // The last frame is included: 2 to 4 makes three histograms and so three pages.
    config.frame_last = 4;
    const std::string tiff = path("histograms.tif");

    // Should the export fail, its message box would wait for a click: close
    // whatever is modal once the run has clearly hung.
    QTimer unhang;
    // Counts seconds while an event loop runs, as it does inside a modal dialog. More than 120
    // ticks means the export hung, and the assertion below then fails even though the dialog was
    // closed.
    int ticks = 0;
    QObject::connect(&unhang, &QTimer::timeout, [&ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        if (++ticks > 120 && modal) modal->close();
    });
    unhang.start(1000);
    hdf5_event_histo_to_tiff(QString::fromStdString(tiff), file, config, nullptr);
    unhang.stop();
    ASSERT_LE(ticks, 120) << "the export hung";

    const std::string info = command_output("tiffinfo " + tiff + " 2>&1");
    EXPECT_EQ(occurrences(info, "TIFF Directory at offset"), 3) << info;
    EXPECT_EQ(occurrences(info, "(3 = 0x3)"), 3) << info;
    for (const char* page : {"Page Number: 0-0", "Page Number: 1-0", "Page Number: 2-0"})
        EXPECT_EQ(occurrences(info, page), 1) << page << " in:\n" << info;
    EXPECT_EQ(occurrences(info, "Image Width: 8 Image Length: 4"), 3) << info;
    EXPECT_EQ(occurrences(info, "Bits/Sample: 16"), 3) << info;

    // Page 2 is frame 4: three blobs in bin (5, 0).
    TIFF* tif = TIFFOpen(tiff.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_TRUE(TIFFSetDirectory(tif, 2));
    // TIFFReadScanline fills a whole row, so this buffer must match size_x and the 16-bit pixel
    // format: 8 x 2 bytes.
    uint16_t row[8] = {};
    ASSERT_EQ(TIFFReadScanline(tif, row, 0, 0), 1);
    EXPECT_EQ(row[5], 3);
    TIFFClose(tif);
}

} // namespace
