// The frame sources of the file viewer: ranges of raw images and histogram
// frames, what they report and what a selection emits.

#include "H5FileBuilder.h"
#include "HistogramChecks.h"

#include "hdf5/HDF5EventFrames.h"
#include "hdf5/HDF5ImageFrames.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using h5test::StandardRecording;

// Each test starts with its own directory, a newly written standard recording and a reader already
// open on it. A failed assertion in SetUp keeps the test body from running, so the tests use file
// without checking it again.
class FrameSources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(rec.write(path("rec.h5")));
        ASSERT_TRUE(file->open(path("rec.h5")));
    }
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Members are destroyed in reverse order, so the reader is released before dir removes the
    // directory that holds its file.
    QTemporaryDir dir;
    StandardRecording rec; // 40 frames, 20 images of 8 x 6 for the first 20, 3 measurements
    pHDF5InputFile file = std::make_shared<HDF5InputFile>();
};

// The first pixel of the image a selection delivered, which names the image;
// -1 for an empty view (a frame shown as missing).
int image_of(const QSignalSpy& spy, int emission) {
    const DataView view = spy.at(emission).at(0).value<DataView>();
    // Format 1 is 16-bit unsigned, the only type the cast below may read. A view without data ends
    // here too, before its pointer is used.
    if (!view.is2d() || view.pixel_format() != 1 || !view.data()) return -1;
    // Integer division drops the remainder, so a first pixel from 13000 to 13999 names image 13.
    return static_cast<const uint16_t*>(view.data())[0] / 1000;
}

// What a source shows for each of its frames.
std::vector<int> images_shown(AbstractImageFrames& frames) {
    // The spy has to be connected before the first selection. One emission per selection is what
    // makes a position in the result equal a frame index; a source that stays silent for a frame
    // gives a shorter vector and fails the comparison.
    QSignalSpy spy(&frames, &AbstractImageFrames::dataChanged);
    for (int i = 0; i < frames.nrFrames(); ++i) frames.setSelectedFrame(i);
    std::vector<int> shown;
    for (int i = 0; i < spy.count(); ++i) shown.push_back(image_of(spy, i));
    return shown;
}

// Frames first .. end - 1 of the standard recording as they should show:
// frame f's own image, none past the images recorded.
std::vector<int> own_images(int first, int end, int images = 20) {
    std::vector<int> out;
    // For example, own_images(15, 25) gives 15 to 19 and then -1 five times.
    for (int f = first; f < end; ++f) out.push_back(f < images ? f : -1);
    return out;
}

// The constructor takes its bounds in either order as a half-open range and cuts them at the 40
// frames: 12, 4 shows frames 4 to 11, and 40, 45 shows none. Frames from 20 on still count,
// although they have no image.
TEST_F(FrameSources, frame_ranges_are_ordered_and_cut_to_the_frames_there_are) {
    struct Case {
        uint64_t a, b;
        int first, end; // the frames shown
    } cases[] = {
        {5, 5, 5, 5},     {30, 40, 30, 40}, {12, 4, 4, 12},    {4, 12, 4, 12},   {0, 20, 0, 20},
        {0, 1000, 0, 40}, {19, 19, 19, 19}, {~0ull, 0, 0, 40}, {40, 45, 40, 40}, {15, 25, 15, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        HDF5ImageFrames frames(file, c.a, c.b);
        EXPECT_EQ(frames.nrFrames(), c.end - c.first);
        // The size follows the first frame of the range: 15, 25 reports 8 x 6 although it ends in
        // frames without images, while 30, 40 has ten frames and no size.
        EXPECT_EQ(frames.frameSize(), c.first < c.end && c.first < 20 ? QSize(8, 6) : QSize(0, 0));
        EXPECT_EQ(images_shown(frames), own_images(c.first, c.end));
    }
    HDF5ImageFrames all(file);
    EXPECT_EQ(all.nrFrames(), 40);
    QSignalSpy spy(&all, &AbstractImageFrames::dataChanged);
    all.setSelectedFrame(13);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(image_of(spy, 0), 13);
    const DataView view = spy.at(0).at(0).value<DataView>();
    EXPECT_EQ(view.xsize(), 8);
    EXPECT_EQ(view.ysize(), 6);
    // Pixels lie row by row, so row 5, column 7 is element 47, the last of the 48.
    EXPECT_EQ(static_cast<const uint16_t*>(view.data())[5 * 8 + 7], h5test::standard_pixel(13, 7, 5));
}

TEST_F(FrameSources, selections_outside_an_image_range_emit_nothing) {
    HDF5ImageFrames frames(file, 12, 4);
    QSignalSpy data(&frames, &AbstractImageFrames::dataChanged);
    QSignalSpy sizes(&frames, &AbstractImageFrames::sizeChanged);
    QSignalSpy counts(&frames, &AbstractImageFrames::nrFramesChanged);
    // The range covers frames 4 to 11, so valid indexes are 0 to 7 and nrFrames() is the first one
    // past the end.
    for (int index : {-1, frames.nrFrames(), 1 << 30, -(1 << 30)}) frames.setSelectedFrame(index);
    EXPECT_EQ(data.count(), 0);
    // The refused selections must not spoil a later valid one, which emits exactly once.
    frames.setSelectedFrame(3);
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(sizes.count(), 0);
    EXPECT_EQ(counts.count(), 0);
}

TEST_F(FrameSources, each_frame_shows_its_own_image_also_after_a_frame_recorded_without_one) {
    StandardRecording gaps;
    // Both gaps lie among the first 20 frames. Behind a gap an image's position in the file is no
    // longer its frame number: frame 3 has the third image, at position 2.
    gaps.frames_without_image = {2, 11};
    ASSERT_TRUE(gaps.write(path("gaps.h5")));
    auto reader = std::make_shared<HDF5InputFile>();
    ASSERT_TRUE(reader->open(path("gaps.h5")));
    std::vector<int> expected = own_images(0, 40);
    expected[2] = expected[11] = -1;
    const struct {
        const char* what;
        // Measurement 1 crosses both a gap and the end of the images: 10, -1, 12 to 19, then -1
        // five times.
        uint64_t first, end;
    } ranges[] = {
        {"measurement 0", 0, 10},
        {"measurement 1", 10, 25},
        {"measurement 2", 25, 40},
        {"from the frame after the first gap", 3, 12},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.what);
        HDF5ImageFrames frames(reader, r.first, r.end);
        EXPECT_EQ(images_shown(frames),
                  std::vector<int>(expected.begin() + long(r.first), expected.begin() + long(r.end)));
    }
    HDF5ImageFrames all(reader);
    EXPECT_EQ(images_shown(all), expected);
    // A range that starts at a frame without an image has no size to give.
    EXPECT_EQ(HDF5ImageFrames(reader, 11, 15).frameSize(), QSize(0, 0));
    EXPECT_EQ(HDF5ImageFrames(reader, 12, 15).frameSize(), QSize(8, 6));
}

TEST_F(FrameSources, an_image_that_cannot_be_read_is_shown_as_missing) {
    {
        h5test::H5FileBuilder b(path("huge.h5"));
        b.image_u16(h5test::raw_image_name(0), 2, 1, std::vector<uint16_t>{1000, 1001});
        // Only the extent is given, no pixels: 2^22 x 2^22 bytes are 16 TiB. The image still
        // counts as a frame, and only its read fails.
        b.dataset(h5test::raw_image_name(1), H5T_STD_U8LE, {1ull << 22, 1ull << 22}, nullptr);
        ASSERT_TRUE(b.close());
    }
    auto huge = std::make_shared<HDF5InputFile>();
    ASSERT_TRUE(huge->open(path("huge.h5")));
    HDF5ImageFrames frames(huge);
    ASSERT_EQ(frames.nrFrames(), 2);
    EXPECT_EQ(frames.frameSize(), QSize(2, 1));
    EXPECT_EQ(images_shown(frames), (std::vector<int>{1, -1}));
}

TEST_F(FrameSources, a_file_without_images_gives_no_image_frames) {
    auto closed = std::make_shared<HDF5InputFile>();
    // A closed reader and a null pointer must give the same answers, with and without a range.
    for (const auto& f : {closed, pHDF5InputFile()}) {
        HDF5ImageFrames all(f), range(f, 3, 9);
        for (HDF5ImageFrames* frames : {&all, &range}) {
            EXPECT_EQ(frames->nrFrames(), 0);
            EXPECT_EQ(frames->frameSize(), QSize(0, 0));
            QSignalSpy spy(frames, &AbstractImageFrames::dataChanged);
            frames->setSelectedFrame(0);
            EXPECT_EQ(spy.count(), 0);
        }
    }
}

TEST_F(FrameSources, event_frames_normalise_their_ranges_and_count_by_grouping) {
    HDF5EventHistoConfig config;
    config.size_x = 48;
    config.size_y = 4;
    config.pixel_format = 1;
    struct Case {
        int grouping, subset;
        int meas_first, meas_last, frame_first, frame_last;
        int frames;
        int select;
        double blobs; // in the selected histogram; -1: an empty view
    } cases[] = {
        {3, 2, 0, 0, 9, 3, 7, 2, 1}, // frames 3 to 9: the third is frame 5
        {2, 1, 2, 0, 0, 0, 3, 1, double(rec.first_blob_of_frame(25) - rec.first_blob_of_frame(10))},
        {1, 0, 0, 0, 0, 0, 1, 0, double(rec.blob_records().size())},
        {0, 0, 0, 0, 0, 0, 0, 0, -1},
        {4, 0, 0, 0, 0, 0, 0, 0, -1},
    };
    // Reversed bounds are swapped: frames 9 to 3 become 3 to 9, seven frames, and measurements 2
    // to 0 become three. Grouping 1 puts all blobs into one histogram, while 0 and 4 give no
    // frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grouping " << c.grouping);
        config.grouping = c.grouping;
        config.subset = c.subset;
        config.meas_first = c.meas_first;
        config.meas_last = c.meas_last;
        config.frame_first = c.frame_first;
        config.frame_last = c.frame_last;
        HDF5EventFrames frames(file, config);
        EXPECT_EQ(frames.nrFrames(), c.frames);
        // The size comes from the configuration, so it holds even when there are no frames.
        EXPECT_EQ(frames.frameSize(), QSize(48, 4));
        QSignalSpy spy(&frames, &AbstractImageFrames::dataChanged);
        QSignalSpy sizes(&frames, &AbstractImageFrames::sizeChanged);
        QSignalSpy counts(&frames, &AbstractImageFrames::nrFramesChanged);
        frames.setSelectedFrame(c.select);
        // The second selection of the same index must emit again. Its view is the one checked
        // below, so counts added on top of the first histogram would show as a doubled sum.
        frames.setSelectedFrame(c.select);
        // Every selection is answered, also with an empty view.
        ASSERT_EQ(spy.count(), 2);
        const DataView view = spy.at(1).at(0).value<DataView>();
        if (c.blobs < 0) {
            EXPECT_EQ(view.data(), nullptr);
        } else {
            ASSERT_TRUE(view.is2d());
            EXPECT_EQ(view.xsize(), 48);
            EXPECT_EQ(h5test::bin_sum(view), c.blobs);
        }
        EXPECT_EQ(sizes.count(), 0);
        EXPECT_EQ(counts.count(), 0);
    }
}

TEST_F(FrameSources, a_source_keeps_its_file_open_after_the_others_let_go) {
    // A weak pointer sees whether the reader lives without keeping it alive itself.
    std::weak_ptr<HDF5InputFile> watch = file;
    HDF5EventHistoConfig config;
    config.size_x = 48;
    config.size_y = 4;
    config.grouping = HDF5EventHistoConfig::separate_frames;
    config.frame_last = 39;
    auto images = std::make_unique<HDF5ImageFrames>(file, 2, 4);
    auto events = std::make_unique<HDF5EventFrames>(file, config);
    // From here on the two sources hold the only strong references.
    file.reset();
    ASSERT_FALSE(watch.expired());
    QSignalSpy image_spy(images.get(), &AbstractImageFrames::dataChanged);
    QSignalSpy event_spy(events.get(), &AbstractImageFrames::dataChanged);
    // Indexes count from the start of each source's range: 1 in the range 2, 4 is frame 3.
    images->setSelectedFrame(1);
    events->setSelectedFrame(7);
    ASSERT_EQ(image_spy.count(), 1);
    EXPECT_EQ(image_of(image_spy, 0), 3);
    ASSERT_EQ(event_spy.count(), 1);
    EXPECT_EQ(h5test::bin_sum(event_spy.at(0).at(0).value<DataView>()), 3);
    images.reset();
    events.reset();
    // The spies still hold the emitted views here, so this also shows that a delivered view does
    // not keep the reader alive.
    EXPECT_TRUE(watch.expired());
}

} // namespace
