// Blob-position histograms built from recordings written with HDF5's C
// interface: the configuration's sizes, blob ranges of measurements and
// frames, binning and bin wrap-around, crafted blob data.

#include "H5FileBuilder.h"
#include "HistogramChecks.h"

#include "hdf5/HDF5EventHisto.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using h5test::bin_at;
using h5test::bin_sum;
using h5test::Blob;
using h5test::H5FileBuilder;
using h5test::StandardRecording;
using Config = HDF5EventHistoConfig;

// Builds a configuration of 64 x 8 bins of 32 bits with binning 1. That has room for each blob of
// a default StandardRecording, whose largest x is 39 + 2 = 41 and largest y is 2, so bin sums can
// be compared with blob counts. Ranges include both ends, and the defaults select measurement 0
// and frame 0 alone.
Config config_of(int32_t grouping, int32_t subset, int32_t meas_first = 0, int32_t meas_last = 0,
                 int32_t frame_first = 0, int32_t frame_last = 0) {
    Config c;
    c.size_x = 64;
    c.size_y = 8;
    c.binning = 1;
    c.pixel_format = 2;
    c.grouping = grouping;
    c.subset = subset;
    c.meas_first = meas_first;
    c.meas_last = meas_last;
    c.frame_first = frame_first;
    c.frame_last = frame_last;
    return c;
}

// GoogleTest makes a new fixture object for each test, so the files of one test cannot meet those
// of another, even under the same name.
class EventHistogram : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to an invalid
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // A file with the blob records and map given, and one measurement
    // starting at frame 0 when no frame records are given.
    std::string blob_file(const std::string& name, const std::vector<Blob>& blobs, const std::vector<uint64_t>& map,
                          const std::vector<h5test::FrameInfo>& frames = {}) {
        H5FileBuilder b(path(name));
        b.blobs(blobs).map_meas_to_blob_index(map).map_meas_to_frame_index({0});
        b.frame_info(frames.empty() ? std::vector<h5test::FrameInfo>{{0, 0, 0, 0, 0}} : frames);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        // close() reports whether the writes succeeded and releases the file, so a reader can open
        // it right after this call.
        EXPECT_TRUE(b.close());
        return path(name);
    }

    // Removes the directory and its files when the fixture is destroyed, after the readers local
    // to the test body are gone.
    QTemporaryDir dir;
};

// Ranges count both ends: measurements 0 to 2 are 3 histograms, frames 3 to 9 are 7. One histogram
// takes 64 * 8 * 4 = 2048 bytes whatever the grouping; an unknown grouping such as 0 or 4 has no
// histograms, so it requires no memory either.
TEST(EventHistoConfig, counts_and_sizes_follow_grouping_and_ranges) {
    struct Case {
        Config config;
        int64_t nr_frames;
        uint64_t frame_bytes;
    } cases[] = {
        {config_of(Config::collapse_all, 0, 0, 5), 1, 64 * 8 * 4},
        {config_of(Config::separate_measurements, 0, 0, 2), 3, 64 * 8 * 4},
        {config_of(Config::separate_frames, 0, 0, 0, 3, 9), 7, 64 * 8 * 4},
        {config_of(0, 0, 0, 2), 0, 64 * 8 * 4},
        {config_of(4, 0, 0, 2), 0, 64 * 8 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config.grouping);
        EXPECT_EQ(c.config.nr_frames(), c.nr_frames);
        EXPECT_EQ(c.config.frame_bytes(), c.frame_bytes);
        EXPECT_EQ(c.config.required_memory(), c.frame_bytes * uint64_t(c.nr_frames));
    }

    // 1000 x 1000 bins of one byte are 1,000,000 bytes, and three measurements make 3,000,000.
    Config sizes = config_of(Config::separate_measurements, 0, 0, 2);
    sizes.size_x = sizes.size_y = 1000;
    sizes.pixel_format = 0;
    EXPECT_EQ(sizes.required_memory(), 3000000u);
    sizes.size_x = -5;
    // A negative size must count as zero bytes. Converted to unsigned unchecked, -5 would become a
    // huge number.
    EXPECT_EQ(sizes.frame_bytes(), 0u);
    sizes.size_x = sizes.size_y = std::numeric_limits<int32_t>::max();
    sizes.pixel_format = 5;
    // 8 x (2^31 - 1)^2 bytes do not fit in 64 bits: the size saturates.
    EXPECT_EQ(sizes.frame_bytes(), std::numeric_limits<uint64_t>::max());
    // Saturation has to survive the multiplication by the 3 measurements as well: 3 x (2^64 - 1)
    // in plain 64-bit arithmetic would wrap to 2^64 - 3.
    EXPECT_EQ(sizes.required_memory(), std::numeric_limits<uint64_t>::max());
}

TEST(EventHistoConfig, normalise_makes_reversed_ranges_ascending) {
    // Both ranges are given backwards, measurements 5 to 1 and frames 9 to 3. Each pair is swapped
    // on its own, after which the count is 9 - 3 + 1 = 7.
    Config c = config_of(Config::separate_frames, 2, 5, 1, 9, 3);
    c.normalise();
    EXPECT_EQ(c.meas_first, 1);
    EXPECT_EQ(c.meas_last, 5);
    EXPECT_EQ(c.frame_first, 3);
    EXPECT_EQ(c.frame_last, 9);
    EXPECT_EQ(c.nr_frames(), 7);
}

// x, y arrays of 16-bit values as the builder hands them over.
pData positions(const std::vector<uint16_t>& values) {
    // The size is in bytes, two for each value, while set1d takes the number of elements.
    pData d = Data::create(values.size() * 2, 1);
    d->set1d(values.size());
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!values.empty()) std::memcpy(d->data(), values.data(), values.size() * 2);
    return d;
}

// Makes a width x height histogram with all bins zero, so that whatever a test finds in it
// afterwards was put there by the fill it called.
pData histogram(int pixel_format, int width, int height) {
    pData h =
        Data::create(uint64_t(width) * uint64_t(height) * uint64_t(pixel_format_size(pixel_format)), pixel_format);
    h->set2d(uint64_t(width), uint64_t(height));
    std::memset(h->data(), 0, size_t(h->byte_size()));
    return h;
}

// A bin covers as many positions as the binning: with 4, positions 0 to 3 fall in bin 0 and 15 in
// bin 3, while 16 would need bin 4 of a histogram 4 wide and is dropped. A binning of 0 or below
// acts like 1.
TEST(FillEventHistogram, positions_are_divided_by_the_binning_as_a_power_of_two) {
    struct Case {
        int binning;
        uint16_t position;
        int bin; // -1: outside
    } cases[] = {
        {4, 0, 0},  {4, 3, 0}, {4, 4, 1}, {4, 15, 3}, {4, 16, -1},  {1, 3, 3},     {0, 3, 3},
        {-8, 3, 3}, {3, 3, 1}, {2, 3, 1}, {8, 31, 3}, {64, 255, 3}, {64, 256, -1}, {1, 4, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "binning " << c.binning << " position " << c.position);
        const pData h = histogram(2, 4, 4);
        // The same position serves as x and y, so the blob must land on the diagonal.
        fill_event_histogram(*positions({c.position}), *positions({c.position}), *h, c.binning);
        // The sum shows that no second bin changed, and that an outside position is left out
        // instead of being moved to the border.
        EXPECT_EQ(bin_sum(*h), c.bin < 0 ? 0 : 1);
        if (c.bin >= 0) {
            EXPECT_EQ(bin_at(*h, c.bin, c.bin), 1);
        }
    }
}

// An 8-bit bin wraps after 255, so 300 blobs leave 300 - 256 = 44. The wider integers and the
// floating-point formats hold 300 exactly.
TEST(FillEventHistogram, bins_count_in_their_own_type_and_integers_wrap) {
    struct Case {
        int pixel_format;
        double expected; // after 300 blobs in one bin
    } cases[] = {{0, 44}, {1, 300}, {2, 300}, {3, 300}, {4, 300}, {5, 300}};
    const std::vector<uint16_t> same(300, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel_format);
        const pData h = histogram(c.pixel_format, 3, 2);
        fill_event_histogram(*positions(same), *positions(same), *h, 1);
        EXPECT_EQ(bin_at(*h, 1, 1), c.expected);
        EXPECT_EQ(bin_sum(*h), c.expected);
    }
}

// Each case breaks one condition and keeps the rest valid: a 1 x 2 array in place of a 1-D one,
// 8-bit positions, and 16 bins declared as one dimension.
TEST(FillEventHistogram, wrong_shapes_and_formats_change_nothing) {
    const pData xy = positions({1, 1});
    pData flat = Data::create(4, 1);
    flat->set2d(1, 2);
    pData bytes = Data::create(2, 0);
    bytes->set1d(2);
    pData one_d_histogram = histogram(2, 4, 4);
    one_d_histogram->set1d(16);
    struct Case {
        const char* what;
        pData x, y, h;
    } cases[] = {
        {"x not 1-D", flat, xy, histogram(2, 4, 4)},
        {"y of 8 bits", xy, bytes, histogram(2, 4, 4)},
        {"histogram not 2-D", xy, xy, one_d_histogram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* bytes = static_cast<const unsigned char*>(c.h->data());
        // A copy taken before the call, since the fill works in place. Comparing all bytes also
        // catches a change that would leave the bin sum the same.
        const std::vector<unsigned char> before(bytes, bytes + c.h->byte_size());
        fill_event_histogram(*c.x, *c.y, *c.h, 1);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + c.h->byte_size()), before);
    }
    // Pairs stop at the shorter array.
    const pData h = histogram(2, 4, 4);
    // Only the pair (1, 1) is complete; x values 2 and 3 have no y and are not counted.
    fill_event_histogram(*positions({1, 2, 3}), *positions({1}), *h, 1);
    EXPECT_EQ(bin_sum(*h), 1);
}

TEST_F(EventHistogram, blob_coordinates_truncate_to_16_bits_and_impossible_ones_are_dropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        int column, row; // -1: dropped, or outside the histogram
    } cases[] = {
        {-0.5f, 0, 0, 0},
        {65536.0f, 1, 0, 1},
        {-1.5f, 0, 65535, 0},
        {2.9f, 1.99f, 2, 1},
        {65537.5f, 0, 1, 0},
        {nan, 0, -1, -1},
        {0, nan, -1, -1},
        {inf, 0, -1, -1},
        {-inf, 0, -1, -1},
        {1e30f, 0, -1, -1},
        {-1e19f, 0, -1, -1},
        {0, 3e19f, -1, -1},
        // 2^63 and -2^63 are whole 64-bit numbers whose low 16 bits are 0.
        {9223372036854775808.0f, 0, 0, 0},
        {-9223372036854775808.0f, 1, 0, 1},
        // 1.5 x 2^63 fits an unsigned 64-bit number.
        {13835058055282163712.0f, 0, 0, 0},
    };
    // With 65536 columns any 16-bit x has a bin of its own, so a wrapped coordinate shows up where
    // it lands. Two rows are enough for the y values used.
    Config config = config_of(Config::collapse_all, Config::no_subset);
    config.size_x = 65536;
    config.size_y = 2;
    config.pixel_format = 1;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
        HDF5InputFile reader;
        // A new file name and a new reader for each case, with a single blob per file, so the sum
        // below is either 0 or 1.
        ASSERT_TRUE(reader.open(blob_file("blob" + std::to_string(n++) + ".h5", {{c.x, c.y, 0}}, {0})));
        const DataView h = event_histogram_frame(reader, config, 0);
        ASSERT_TRUE(h.is2d());
        EXPECT_EQ(bin_sum(h), c.column < 0 ? 0 : 1);
        if (c.column >= 0) {
            EXPECT_EQ(bin_at(h, c.column, c.row), 1);
        }
    }
    // -1.5 lies outside every histogram narrower than 65536 bins.
    config.size_x = 16;
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(blob_file("narrow.h5", {{-1.5f, 0, 0}, {nan, 0, 0}, {3, 1, 0}}, {0})));
    const DataView h = event_histogram_frame(reader, config, 0);
    // Of the three blobs only (3, 1) counts: -1.5 becomes column 65535, beyond the 16 there are,
    // and the NaN is dropped.
    EXPECT_EQ(bin_sum(h), 1);
    EXPECT_EQ(bin_at(h, 3, 1), 1);
}

// With starts at frames 0, 10 and 25 and f % 4 blobs per frame, the map holds 0, 13 and 36 and
// there are 60 blobs. The ranges are therefore 0 to 13, 13 to 36 and 36 to 60, the end not
// included. Measurements that do not exist give 0 to 0, even the largest index, whose successor
// wraps to 0.
TEST_F(EventHistogram, blob_ranges_of_measurements_end_at_the_next_entry_or_the_blob_count) {
    StandardRecording rec;
    ASSERT_TRUE(rec.write(path("rec.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("rec.h5")));
    const uint64_t count = reader.blob_count();
    struct Case {
        uint64_t m;
        uint64_t first, end;
    } cases[] = {
        {0, 0, rec.first_blob_of_frame(10)},          {1, rec.first_blob_of_frame(10), rec.first_blob_of_frame(25)},
        {2, rec.first_blob_of_frame(25), count},      {3, 0, 0},
        {std::numeric_limits<uint64_t>::max(), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m);
        const BlobRange r = blob_range_of_measurement(reader, c.m);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.end, c.end);
    }
}

// Empty ranges do not all look alike: a last entry beyond the blobs and a reversed pair give 0 to
// 0, but two entries beyond the blobs are both cut to the count, giving 10 to 10. Code using a
// range should compare first with end.
TEST_F(EventHistogram, corrupt_blob_maps_are_cut_to_the_blobs_there_are) {
    const uint64_t huge = 1ull << 63;
    const std::vector<Blob> ten(10, Blob{1, 1, 0});
    struct Case {
        const char* what;
        std::vector<uint64_t> map;
        uint64_t m, first, end;
    } cases[] = {
        {"end far beyond", {0, huge}, 0, 0, 10},          {"start far beyond", {0, huge}, 1, 0, 0},
        {"both far beyond", {huge, huge + 5}, 0, 10, 10}, {"reversed", {5, 3}, 0, 0, 0},
        {"past the end of a short list", {4}, 0, 4, 10},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HDF5InputFile reader;
        ASSERT_TRUE(reader.open(blob_file("map" + std::to_string(n++) + ".h5", ten, c.map)));
        const BlobRange r = blob_range_of_measurement(reader, c.m);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.end, c.end);
    }

    // Views over the whole corrupt map return at once with the blobs there are.
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(blob_file("huge.h5", ten, {0, huge})));
    const auto started = std::chrono::steady_clock::now();
    // Three ways to reach the same ten blobs, by measurement range, by single measurement and by
    // single frame, so each path through the map has to cope with the huge entry.
    for (const Config& config : {config_of(Config::collapse_all, Config::select_measurements, 0, 0),
                                 config_of(Config::separate_measurements, Config::no_subset, 0, 1),
                                 config_of(Config::separate_frames, Config::no_subset, 0, 0, 0, 0)}) {
        SCOPED_TRACE(config.grouping);
        EXPECT_EQ(bin_sum(event_histogram_frame(reader, config, 0)), 10);
    }
    // Here the range is passed directly, without the map, so the builder must cut it to the blob
    // count itself: ten blobs lie in the first range and none in the second.
    EXPECT_EQ(bin_sum(build_event_histogram(reader, config_of(1, 0), {0, huge})), 10);
    EXPECT_EQ(bin_sum(build_event_histogram(reader, config_of(1, 0), {huge, ~0ull})), 0);
    // Generous: only a walk over 2^63 indices could take this long.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(EventHistogram, claimed_blob_records_of_another_type_count_as_none) {
    // 2^40 blob records claimed, none of a type that reads as blob records:
    // the walks over them must not go on for 2^24 chunks.
    {
        H5FileBuilder b(path("unreadable.h5"));
        // Null values leave the data unwritten, so the file stays small although it declares 2^40
        // elements. Each element is a single byte rather than a compound record.
        b.dataset("blobs", H5T_STD_U8LE, {1ull << 40}, nullptr);
        b.map_meas_to_blob_index({0}).map_meas_to_frame_index({0}).frame_info({{0, 0, 0, 0, 0}});
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    // Keeps what opening this file prints out of the test output. The text is discarded, not
    // checked.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(path("unreadable.h5")));
    testing::internal::GetCapturedStderr();
    // The file still opens; the dataset with the wrong type is treated as holding no blobs. Later
    // walks take their limit from this count, so it has to be 0 and not the 2^40 declared.
    EXPECT_EQ(reader.blob_count(), 0u);
    EXPECT_TRUE(reader.read_blobs(HDF5InputFile::blobs, 0, 10).empty());
    const DataView h = event_histogram_frame(reader, config_of(Config::collapse_all, Config::no_subset), 0);
    // Having no blobs still gives a histogram of full size with zero bins, unlike a configuration
    // that cannot be served, which gives a view without dimensions.
    ASSERT_TRUE(h.is2d());
    EXPECT_EQ(bin_sum(h), 0);
    const BlobRange frame = blob_range_of_frame(reader, 0);
    EXPECT_EQ(frame.first, 0u);
    EXPECT_EQ(frame.end, 0u);
}

// The map starts at blob 1, because frame 1 has one blob before the first measurement. Frame 5 is
// blob 6 alone, and frame 7 is blobs 9 to 11. Frame 4 has none and gives 6 to 6, where frame 5
// begins. Frame 40 has no record, so measurement 0 is searched to its end and the result is 13 to
// 13.
TEST_F(EventHistogram, blob_ranges_of_frames_are_found_inside_their_measurement) {
    StandardRecording rec;
    rec.measurement_starts = {2, 10, 25}; // frames 0 and 1 belong to no measurement
    ASSERT_TRUE(rec.write(path("rec.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("rec.h5")));
    const auto blobs_of = [&](uint32_t f) {
        return BlobRange{rec.first_blob_of_frame(f), rec.first_blob_of_frame(f) + h5test::standard_blobs_of_frame(f)};
    };
    struct Case {
        uint64_t f;
        BlobRange expected;
    } cases[] = {
        {5, blobs_of(5)},
        {7, blobs_of(7)},
        {9, blobs_of(9)}, // the last frame of its measurement
        {39, blobs_of(39)},
        // No blobs: the first later blob gives an empty range there.
        {4, {rec.first_blob_of_frame(5), rec.first_blob_of_frame(5)}},
        {24, {rec.first_blob_of_frame(24), rec.first_blob_of_frame(24)}},
        {2, blobs_of(2)}, // the first frame of its measurement
        // Before the first measurement: no measurement, no blobs.
        {1, {0, 0}},
        // A frame without a record counts as one of measurement 0.
        {40, {rec.first_blob_of_frame(10), rec.first_blob_of_frame(10)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        const BlobRange r = blob_range_of_frame(reader, c.f);
        EXPECT_EQ(r.first, c.expected.first);
        EXPECT_EQ(r.end, c.expected.end);
    }
}

// The search for a frame has to carry on from one read to the next, both to find the end of frame
// 0 and to find the start of the frames after it. Frame 2 has a record but no blob, so its range
// is empty at 70010, the index of frame 3's only blob.
TEST_F(EventHistogram, blob_ranges_of_frames_cross_the_read_chunks) {
    // Frame 0 holds 70000 blobs, more than one read; frame 1 ten; frame 2 none.
    std::vector<Blob> blobs(70000, Blob{1, 1, 0});
    for (int i = 0; i < 10; ++i) blobs.push_back({2, 2, 1});
    blobs.push_back({3, 3, 3});
    std::vector<h5test::FrameInfo> frames = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}};
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(blob_file("chunks.h5", blobs, {0}, frames)));
    struct Case {
        uint64_t f, first, end;
    } cases[] = {{0, 0, 70000}, {1, 70000, 70010}, {2, 70010, 70010}, {3, 70010, 70011}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        const BlobRange r = blob_range_of_frame(reader, c.f);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.end, c.end);
    }
    Config config = config_of(Config::separate_frames, Config::no_subset, 0, 0, 0, 3);
    // The default 32-bit bins matter here: 70000 would not fit in a 16-bit bin.
    EXPECT_EQ(bin_at(event_histogram_frame(reader, config, 0), 1, 1), 70000);
    EXPECT_EQ(bin_sum(event_histogram_frame(reader, config, 1)), 10);
    EXPECT_EQ(bin_sum(event_histogram_frame(reader, config, 2)), 0);
}

// The index counts from the first selected item: index 1 of frames 6 to 9 is frame 7, with 3
// blobs, and index 1 of measurements 1 to 2 is measurement 2, with 60 - 36 = 24. A negative index
// selects the first item.
TEST_F(EventHistogram, each_grouping_and_subset_selects_its_blobs) {
    StandardRecording rec;
    ASSERT_TRUE(rec.write(path("rec.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("rec.h5")));
    // Counts the blobs of frames a to b, both included: 5 to 12 gives 18 - 6 = 12.
    const auto blobs_in_frames = [&](uint32_t a, uint32_t b) {
        return double(rec.first_blob_of_frame(b + 1) - rec.first_blob_of_frame(a));
    };
    struct Case {
        const char* what;
        Config config;
        int64_t i;
        double blobs; // -1: an empty view
    } cases[] = {
        {"all", config_of(1, 0), 0, blobs_in_frames(0, 39)},
        {"all of measurements 1 to 2", config_of(1, 1, 1, 2), 0, blobs_in_frames(10, 39)},
        {"all of frames 5 to 12", config_of(1, 2, 0, 0, 5, 12), 0, blobs_in_frames(5, 12)},
        {"all of an unknown subset", config_of(1, 3), 0, -1},
        {"measurement 1", config_of(2, 0, 0, 2), 1, blobs_in_frames(10, 24)},
        {"second selected measurement", config_of(2, 1, 1, 2), 1, blobs_in_frames(25, 39)},
        {"measurement of a frame subset", config_of(2, 2, 0, 2, 5, 6), 0, blobs_in_frames(0, 9)},
        {"measurement of an unknown subset", config_of(2, 5, 0, 2), 0, -1},
        {"index clamped to the count", config_of(2, 1, 0, 0), 5, blobs_in_frames(10, 24)},
        {"negative index", config_of(2, 0, 0, 2), -3, blobs_in_frames(0, 9)},
        {"frame 7", config_of(3, 0, 0, 0, 0, 39), 7, 3},
        {"frame 3 of measurement 1", config_of(3, 1, 1, 1, 10, 24), 3, blobs_in_frames(13, 13)},
        {"frame 1 of frames from 6", config_of(3, 2, 0, 0, 6, 9), 1, 3},
        {"frame without blobs", config_of(3, 0, 0, 0, 0, 39), 4, 0},
        {"unknown grouping", config_of(7, 0), 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataView h = event_histogram_frame(reader, c.config, c.i);
        // A view without dimensions or data marks a selection that is not understood. Frame 4,
        // valid but without blobs, must instead pass the size checks below with a sum of 0.
        if (c.blobs < 0) {
            EXPECT_EQ(h.ndim(), 0u);
            EXPECT_EQ(h.data(), nullptr);
            continue;
        }
        ASSERT_TRUE(h.is2d());
        EXPECT_EQ(h.xsize(), 64);
        EXPECT_EQ(h.ysize(), 8);
        EXPECT_EQ(h.pixel_format(), 2);
        EXPECT_EQ(bin_sum(h), c.blobs);
    }
    // Frame 7's blobs sit at (7, 0), (8, 1) and (9, 2).
    const DataView frame7 = event_histogram_frame(reader, config_of(3, 0, 0, 0, 0, 39), 7);
    // The sum of 3 was checked above; this also fixes where the blobs lie, so swapped axes would
    // be noticed.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bin_at(frame7, 7 + k, k), 1) << k;
}

// Switching with_blobs off omits both the blob records and the map to them, while frames and
// measurements remain. The second reader is never opened. Both must act like a recording with zero
// blobs for all three groupings.
TEST_F(EventHistogram, a_closed_reader_or_a_file_without_blobs_gives_empty_histograms) {
    StandardRecording rec;
    rec.with_blobs = false;
    ASSERT_TRUE(rec.write(path("noblobs.h5")));
    HDF5InputFile without_blobs;
    ASSERT_TRUE(without_blobs.open(path("noblobs.h5")));
    HDF5InputFile closed;
    for (HDF5InputFile* reader : {&without_blobs, &closed}) {
        for (const Config& config : {config_of(1, 0), config_of(2, 0, 0, 2), config_of(3, 2, 0, 0, 0, 5)}) {
            const DataView h = event_histogram_frame(*reader, config, 0);
            ASSERT_TRUE(h.is2d());
            EXPECT_EQ(bin_sum(h), 0);
        }
        // Indices are unsigned, so an end of 0 leaves no room for a blob whatever first is.
        EXPECT_EQ(blob_range_of_measurement(*reader, 0).end, 0u);
        EXPECT_EQ(blob_range_of_frame(*reader, 0).end, 0u);
    }
}

// The recording is valid and has blobs, so an empty view can only come from the size asked for.
// The two formats take different routes: one byte per bin gives a size that fits in 64 bits but
// cannot be allocated, eight bytes per bin one that does not fit at all.
TEST_F(EventHistogram, sizes_that_cannot_be_had_give_an_empty_view) {
    StandardRecording rec;
    ASSERT_TRUE(rec.write(path("rec.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("rec.h5")));
    Config config = config_of(1, 0);
    config.size_x = config.size_y = std::numeric_limits<int32_t>::max();
    struct Case {
        int pixel_format;
    } cases[] = {{0}, {5}}; // 4 EiB: refused by the allocator; 32 EiB: beyond 64 bits
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel_format);
        config.pixel_format = c.pixel_format;
        const DataView h = event_histogram_frame(reader, config, 0);
        // Failure shows as null data and zero bytes, not as an exception, so a caller has to test
        // the view before reading bins.
        EXPECT_EQ(h.data(), nullptr);
        EXPECT_EQ(h.byte_size(), 0u);
    }
}

} // namespace
