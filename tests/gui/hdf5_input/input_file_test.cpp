// The reader of recording files over files written with HDF5's C interface:
// counts, lookups, images, and what it makes of malformed or foreign files.

#include "H5FileBuilder.h"

#include "hdf5/HDF5InputFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <optional>
#include <limits>
#include <string>
#include <vector>

namespace {

using h5test::H5FileBuilder;
using h5test::StandardRecording;

// The fixture gives only a directory. Each test makes its own reader, since a reader that has a
// file open refuses another one.
class InputFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    QTemporaryDir dir;
};

// Where there is no image the tests expect format 2 with a size of 0 x 0. Format 2 is also that of
// 32-bit images, so the zero size is what tells the two apart.
void expect_info(const HDF5InputFile::ImageInfo& info, int format, uint32_t width, uint32_t height) {
    EXPECT_EQ(info.pixel_format, format);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
}

// What a reader without a file must answer: counts are zero, lookups give no value, reads come
// back empty and nothing fails. It serves both for readers whose open failed and for one that
// never tried.
void expect_closed(HDF5InputFile& reader) {
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(reader.image_count(), 0u);
    expect_info(reader.image_info(0), 2, 0, 0);
    EXPECT_EQ(reader.read_image(0), nullptr);
    EXPECT_EQ(reader.frame_count(), 0u);
    EXPECT_EQ(reader.measurement_count(), 0u);
    EXPECT_EQ(reader.blob_count(), 0u);
    EXPECT_FALSE(reader.measurement_of_frame(0));
    EXPECT_FALSE(reader.first_frame_of_measurement(0));
    EXPECT_EQ(reader.frames_in_measurement(0), 0u);
    EXPECT_FALSE(reader.measurement_roi(0));
    EXPECT_TRUE(reader.read_blobs(HDF5InputFile::blobs, 0, 10).empty());
    EXPECT_TRUE(reader.read_u64(HDF5InputFile::map_meas_to_blob_index, 0, 2).empty());
    EXPECT_EQ(reader.user_comment(), "");
}

TEST_F(InputFile, a_recording_gives_its_counts_lookups_images_and_comment) {
    StandardRecording rec;
    ASSERT_TRUE(rec.write(path("rec.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("rec.h5")));
    EXPECT_TRUE(reader.is_open());
    EXPECT_EQ(reader.image_count(), 20u);
    EXPECT_EQ(reader.frame_count(), 40u);
    EXPECT_EQ(reader.measurement_count(), 3u);
    EXPECT_EQ(reader.blob_count(), rec.blob_records().size());
    EXPECT_EQ(reader.user_comment(), "standard recording");
    expect_info(reader.image_info(19), 1, 8, 6);
    // Images have the indexes 0 to 19, so 20 is the first one past the end. It gets the
    // description of no image, and read_image gives null for it below.
    expect_info(reader.image_info(20), 2, 0, 0);

    const pData image = reader.read_image(3);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->is2d());
    EXPECT_EQ(image->xsize(), 8);
    EXPECT_EQ(image->ysize(), 6);
    EXPECT_EQ(image->pixel_format(), 1);
    const auto* pixels = static_cast<const uint16_t*>(image->data());
    EXPECT_EQ(pixels[0], h5test::standard_pixel(3, 0, 0));
    // Row 2, column 5 of rows 8 pixels wide is element 21. Unequal coordinates make a mix-up of x
    // and y show.
    EXPECT_EQ(pixels[2 * 8 + 5], h5test::standard_pixel(3, 5, 2));
    EXPECT_EQ(reader.read_image(20), nullptr);

    // Measurements start at frames 0, 10 and 25, so frame 12 falls into measurement 1, and frame
    // 39, the last one, into measurement 2.
    EXPECT_EQ(reader.measurement_of_frame(12), 1u);
    EXPECT_EQ(reader.measurement_of_frame(39), 2u);
    EXPECT_FALSE(reader.measurement_of_frame(40));
    EXPECT_EQ(reader.first_frame_of_measurement(2), 25u);
    const auto roi = reader.measurement_roi(1);
    ASSERT_TRUE(roi);
    EXPECT_EQ(roi->x, 1u);
    EXPECT_EQ(roi->y, 2u);
    EXPECT_EQ(roi->w, 8u);
    EXPECT_EQ(roi->h, 6u);

    // Frame 5 has one blob, at the index after those of frames 0 to 4.
    const auto blobs = reader.read_blobs(HDF5InputFile::blobs, rec.first_blob_of_frame(5), 1);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].x, 5.0f);
    EXPECT_EQ(blobs[0].y, 0.0f);
    EXPECT_EQ(blobs[0].FrameIdx, 5u);
    // Cut at the end of the dataset.
    EXPECT_EQ(reader.read_blobs(HDF5InputFile::blobs, reader.blob_count() - 2, 100).size(), 2u);
    // Starting exactly at the end is no error, just an empty result.
    EXPECT_TRUE(reader.read_blobs(HDF5InputFile::blobs, reader.blob_count(), 1).empty());
    // Five entries are asked for and three exist, one per measurement. Each is the index of the
    // first blob of the measurement's first frame.
    EXPECT_EQ(reader.read_u64(HDF5InputFile::map_meas_to_blob_index, 0, 5),
              (std::vector<uint64_t>{0, rec.first_blob_of_frame(10), rec.first_blob_of_frame(25)}));
}

TEST_F(InputFile, lookups_beyond_one_window_of_records_refill_it) {
    StandardRecording rec;
    rec.frames = 150;
    // The starts lie on and right beside multiples of 64, and measurement 1 is a single frame, 63.
    // An answer taken from a neighbouring record would therefore give another measurement.
    rec.measurement_starts = {0, 63, 64, 128, 149};
    rec.images = 0;
    ASSERT_TRUE(rec.write(path("long.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("long.h5")));
    // The order of the cases matters, as one reader answers them all: the lookups go forward, step
    // back from 128 to 70, go past the end at 150 and return to frame 5. The last case, 2^40,
    // would become frame 0 if it were cut to 32 bits.
    struct Case {
        uint64_t frame;
        std::optional<uint32_t> measurement;
    } cases[] = {{0, 0},   {63, 1},
                 {64, 2},  {127, 2},
                 {128, 3}, {70, 2},
                 {149, 4}, {150, std::nullopt},
                 {5, 0},   {1ull << 40, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(reader.measurement_of_frame(c.frame), c.measurement) << c.frame;
}

TEST_F(InputFile, a_file_without_raw_images_lists_none) {
    StandardRecording rec;
    rec.images = 0;
    ASSERT_TRUE(rec.write(path("noimg.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("noimg.h5")));
    EXPECT_EQ(reader.image_count(), 0u);
    expect_info(reader.image_info(0), 2, 0, 0);
    EXPECT_EQ(reader.read_image(0), nullptr);
    // The frame count comes from the frame records, so it stays 40 without a single image.
    EXPECT_EQ(reader.frame_count(), 40u);
}

// Listed are two-dimensional little-endian images of unsigned integers or floating point numbers,
// as formats 0 to 5. Signed and big-endian types and datasets of one or three dimensions are left
// out, and the listed ones close ranks: the third dataset, U16LE, becomes image 1.
TEST_F(InputFile, images_of_types_the_viewer_cannot_show_are_not_listed_and_the_rest_keep_their_order) {
    struct Row {
        hid_t type;
        std::vector<hsize_t> dims;
        int format; // -1: not listed
    } rows[] = {
        {H5T_STD_U8LE, {2, 3}, 0},    {H5T_STD_I16LE, {2, 3}, -1}, {H5T_STD_U16LE, {2, 3}, 1},
        {H5T_STD_U16BE, {2, 3}, -1},  {H5T_STD_U32LE, {2, 3}, 2},  {H5T_STD_U16LE, {2, 3, 1}, -1},
        {H5T_STD_U64LE, {2, 3}, 3},   {H5T_STD_I8LE, {2, 3}, -1},  {H5T_IEEE_F32LE, {2, 3}, 4},
        {H5T_IEEE_F32BE, {2, 3}, -1}, {H5T_IEEE_F64LE, {2, 3}, 5}, {H5T_STD_U16LE, {6}, -1},
        {H5T_STD_I64LE, {2, 3}, -1},
    };
    const std::vector<double> values = {1, 2, 3, 4, 5, 6};
    {
        H5FileBuilder b(path("types.h5"));
        int i = 0;
        for (const auto& row : rows) {
            // The values are handed over as doubles and HDF5 converts them to each row's type, so
            // one array serves all rows. The running number in the name keeps the images in the
            // order of the table.
            b.dataset(h5test::raw_image_name(uint32_t(i++)), row.type, row.dims, values.data(), H5T_NATIVE_DOUBLE);
        }
        // A group under the image prefix cannot be opened as a dataset.
        b.group("rawimg_999999999");
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("types.h5")));
    std::vector<int> listed;
    for (const auto& row : rows)
        if (row.format >= 0) listed.push_back(row.format);
    ASSERT_EQ(reader.image_count(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i);
        // Dimensions are stored height first, so {2, 3} is an image 3 wide and 2 high.
        expect_info(reader.image_info(i), listed[i], 3, 2);
        const pData image = reader.read_image(i);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixel_format(), listed[i]);
        // Six pixels in the image's own type, for example 12 bytes for format 1 and 48 for format
        // 5.
        EXPECT_EQ(image->byte_size(), uint64_t(6 * pixel_format_size(listed[i])));
        // The last pixel, 6, in the image's own type.
        const char* last = static_cast<const char*>(image->data()) + 5 * pixel_format_size(listed[i]);
        double v = 0;
        // Each format is read through its matching C++ type. A format without a case would leave v
        // at 0 and fail the comparison with 6.
        switch (listed[i]) {
        case 0: v = *reinterpret_cast<const uint8_t*>(last); break;
        case 1: v = *reinterpret_cast<const uint16_t*>(last); break;
        case 2: v = *reinterpret_cast<const uint32_t*>(last); break;
        case 3: v = double(*reinterpret_cast<const uint64_t*>(last)); break;
        case 4: v = *reinterpret_cast<const float*>(last); break;
        case 5: v = *reinterpret_cast<const double*>(last); break;
        }
        EXPECT_EQ(v, 6.0);
    }
}

TEST_F(InputFile, huge_image_dimensions_give_no_image) {
    // 1824726041 x 1263665316 pixels of 8 bytes: 2^64 + 32 bytes, which
    // wraps to 32 in 64-bit arithmetic.
    const hsize_t wrap_w = 1824726041, wrap_h = 1263665316;
    {
        H5FileBuilder b(path("huge.h5"));
        // Allocatable nowhere: 16 TiB of 8-bit pixels.
        b.dataset(h5test::raw_image_name(0), H5T_STD_U8LE, {1ull << 22, 1ull << 22}, nullptr);
        // Height comes first here too. If the byte count wrapped to 32, a buffer for 4 pixels
        // would look sufficient, so the read has to be refused before anything is allocated from
        // that number.
        b.dataset(h5test::raw_image_name(1), H5T_STD_U64LE, {wrap_h, wrap_w}, nullptr);
        // A side beyond 32 bits cannot be described: not listed.
        b.dataset(h5test::raw_image_name(2), H5T_STD_U8LE, {1ull << 33, 2}, nullptr);
        b.image_u16(h5test::raw_image_name(3), 2, 1, std::vector<uint16_t>{7, 8});
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("huge.h5")));
    // Three of the four datasets are listed. The one with a side of 2^33 drops out, so the image
    // named with number 3 has index 2.
    ASSERT_EQ(reader.image_count(), 3u);
    // Images too large to read are still described with their full size; only read_image gives
    // null for them.
    expect_info(reader.image_info(0), 0, 1u << 22, 1u << 22);
    expect_info(reader.image_info(1), 3, uint32_t(wrap_w), uint32_t(wrap_h));
    EXPECT_EQ(reader.read_image(0), nullptr);
    EXPECT_EQ(reader.read_image(1), nullptr);
    // A normal image behind the refused ones must still be readable with the same reader.
    const pData small = reader.read_image(2);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(static_cast<const uint16_t*>(small->data())[1], 8);
}

TEST_F(InputFile, unknown_members_and_malformed_record_datasets_only_print_a_line) {
    {
        H5FileBuilder b(path("odd.h5"));
        // The name begins like that of a raw image but has no number, so it is reported as unknown
        // and not listed.
        b.image_u16("rawimg", 1, 1, std::vector<uint16_t>{1});
        const std::vector<uint32_t> roi(8, 1);
        // The eight values would make two whole regions, but as a 2 x 4 table of plain integers
        // instead of a list of two records. The number of dimensions alone is enough to refuse it.
        b.dataset("measROI", H5T_NATIVE_UINT32, {2, 4}, roi.data());
        // The second field of a frame record is its measurement: frames 0 and 1 belong to
        // measurement 0 and frame 2 to measurement 1, in line with the map {0, 2}.
        b.map_meas_to_frame_index({0, 2}).frame_info({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}});
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool opened = reader.open(path("odd.h5"));
    // Both captures are collected before the first assertion that can leave the test, otherwise a
    // failed open would leave the output streams redirected.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    EXPECT_EQ(out, "resolve1DName : rawimg unknown!\n");
    EXPECT_EQ(err, "HDF5 dataset 'measROI' has wrong number of dimensions: 2\n");
    EXPECT_EQ(reader.image_count(), 0u);
    EXPECT_FALSE(reader.measurement_roi(0));
    // The same question is asked twice, so that a refused dataset is seen to stay refused after a
    // first lookup has failed.
    EXPECT_FALSE(reader.measurement_roi(0));
    // The other datasets stay usable.
    EXPECT_EQ(reader.measurement_count(), 2u);
    // Measurement 1 starts at frame 2 and measurement 0 at frame 0, which makes 2 frames.
    EXPECT_EQ(reader.frames_in_measurement(0), 2u);
    EXPECT_EQ(reader.measurement_of_frame(2), 1u);
    EXPECT_EQ(reader.blob_count(), 0u);
}

// The name frameInfo belongs to a group here, so there is no length to read. Opening still
// succeeds with one message, the frame records count as empty and the measurement map keeps
// working.
TEST_F(InputFile, a_record_name_that_is_no_dataset_cannot_give_its_length) {
    {
        H5FileBuilder b(path("group.h5"));
        b.group("frameInfo").map_meas_to_frame_index({0});
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(path("group.h5")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "HDF5 dataset 'frameInfo' : cannot read length\n");
    EXPECT_EQ(reader.frame_count(), 0u);
    EXPECT_FALSE(reader.measurement_of_frame(0));
    EXPECT_EQ(reader.first_frame_of_measurement(0), 0u);
}

TEST_F(InputFile, frames_in_measurement_follows_the_measurement_map) {
    // A map that runs backwards gives no frames, never a difference wrapped
    // around. Measurements at the map's end that start behind the frames
    // recorded (a recorder killed in mid-flush) are left out, so the one
    // before them runs to the last frame.
    struct Case {
        std::vector<uint32_t> map;
        uint32_t frames;
        // Signed and 64 bits wide on purpose: -1 is answered like measurement 0, with 10 frames,
        // and the largest value would overflow if one were added to it to find the next start.
        int64_t m;
        // With the map {0, 10, 25} and 40 frames, measurement 1 has 25 - 10 = 15 frames and the
        // last one 40 - 25 = 15. With {0, 10, 5} measurement 1 would have -5 and gets 0. With {0,
        // 100} the second start lies behind the frames, so measurement 0 has all 40.
        uint32_t expected;
    } cases[] = {
        {{0, 10, 25}, 40, 0, 10}, {{0, 10, 25}, 40, 1, 15},
        {{0, 10, 25}, 40, 2, 15}, {{0, 10, 25}, 40, -1, 10},
        {{0, 10, 25}, 40, 3, 0},  {{0, 10, 5}, 40, 1, 0},
        {{0, 10, 5}, 40, 2, 35},  {{5, 1}, 10, 0, 0},
        {{0, 10, 25}, 20, 2, 0},  {{0, 100}, 40, 0, 40},
        {{0, 40}, 40, 0, 40},     {{0, 40}, 40, 1, 0},
        {{}, 40, 0, 0},           {{0, 10, 25}, 40, std::numeric_limits<int64_t>::max(), 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string file = path("map" + std::to_string(n++) + ".h5");
        {
            H5FileBuilder b(file);
            // Only the number of frame records matters for these results, so their fields keep
            // their default values.
            b.map_meas_to_frame_index(c.map).frame_info(std::vector<h5test::FrameInfo>(c.frames));
            ASSERT_TRUE(b.close());
        }
        HDF5InputFile reader;
        ASSERT_TRUE(reader.open(file));
        EXPECT_EQ(reader.frames_in_measurement(c.m), c.expected);
    }
}

TEST_F(InputFile, the_entry_past_the_end_of_a_map_is_never_available) {
    {
        H5FileBuilder b(path("map.h5"));
        b.map_meas_to_frame_index({0, 10, 25});
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("map.h5")));
    // Entry 3 is asked for before and after a valid lookup of entry 2. Neither an empty nor a
    // filled buffer of map entries may yield a value for it.
    EXPECT_FALSE(reader.first_frame_of_measurement(3));
    EXPECT_EQ(reader.first_frame_of_measurement(2), 25u);
    EXPECT_FALSE(reader.first_frame_of_measurement(3));
}

TEST_F(InputFile, a_second_open_fails_and_keeps_the_first_file) {
    StandardRecording first, second;
    // The second file differs in frame count and comment, so any trace of it in the reader would
    // show in the checks below.
    second.frames = 30;
    second.comment = "second";
    ASSERT_TRUE(first.write(path("a.h5")));
    ASSERT_TRUE(second.write(path("b.h5")));
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("a.h5")));
    EXPECT_FALSE(reader.open(path("b.h5")));
    EXPECT_TRUE(reader.is_open());
    EXPECT_EQ(reader.frame_count(), 40u);
    EXPECT_EQ(reader.user_comment(), "standard recording");
}

TEST_F(InputFile, a_file_that_cannot_be_opened_leaves_the_reader_closed) {
    StandardRecording rec;
    ASSERT_TRUE(rec.write(path("good.h5")));
    // The copy keeps only the first part of a valid recording, so it starts like an HDF5 file but
    // ends too early.
    ASSERT_TRUE(h5test::write_truncated_copy(path("good.h5"), path("truncated.h5"), 3000));
    ASSERT_TRUE(h5test::write_text_file(path("text.h5"), "this is not an HDF5 file\n"));
    ASSERT_TRUE(h5test::write_text_file(path("empty.h5"), ""));
    for (const char* name : {"missing.h5", "text.h5", "empty.h5", "truncated.h5", ""}) {
        SCOPED_TRACE(name);
        HDF5InputFile reader;
        // An empty name goes to open as an empty path. Joined to the directory it would name the
        // directory itself, which is a different case.
        EXPECT_FALSE(reader.open(*name ? path(name) : std::string()));
        expect_closed(reader);
    }
    // A closed reader answers the same without ever having tried a file.
    HDF5InputFile never;
    expect_closed(never);
}

// In each case a writer puts its attribute into an otherwise empty file. The file must open
// whatever the attribute looks like, and an unsuitable one reads as no comment. The size limit
// lies between 0xFFFFF, which is read whole, and 0x100000, one byte more, which gives nothing.
TEST_F(InputFile, the_comment_is_read_only_from_a_scalar_fixed_string_of_sane_size) {
    struct Case {
        const char* what;
        std::function<void(H5FileBuilder&)> write;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain", [](H5FileBuilder& b) { b.root_attribute("UserComment", "first run\nline two"); },
         "first run\nline two"},
        {"missing", [](H5FileBuilder&) {}, ""},
        {"stops at a zero byte",
         [](H5FileBuilder& b) { b.root_attribute("UserComment", std::string("abc\0def", 7)); }, "abc"},
        {"oversized", [](H5FileBuilder& b) { b.root_attribute("UserComment", std::string(0x100000, 'x')); }, ""},
        {"largest", [](H5FileBuilder& b) { b.root_attribute("UserComment", std::string(0xFFFFF, 'x')); },
         std::string(0xFFFFF, 'x')},
        {"not scalar",
         [](H5FileBuilder& b) {
             // Two elements of 3 characters each take up the six bytes of "abcdef". The type is a
             // fixed string, so the array shape is the only reason to refuse it.
             const hsize_t two = 2;
             h5test::Id type(H5Tcopy(H5T_C_S1), H5Tclose);
             H5Tset_size(type.get(), 3);
             h5test::Id space(H5Screate_simple(1, &two, nullptr), H5Sclose);
             // The Id objects close their handles when the lambda returns, before b.close() runs.
             // By default HDF5 keeps a file open as long as objects in it are open.
             h5test::Id a(H5Acreate2(b.file(), "UserComment", type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                          H5Aclose);
             H5Awrite(a.get(), type.get(), "abcdef");
         },
         ""},
        {"not a string",
         [](H5FileBuilder& b) {
             const uint32_t text = 0x00636261; // "abc" and a zero byte, read as text
             h5test::Id space(H5Screate(H5S_SCALAR), H5Sclose);
             h5test::Id a(H5Acreate2(b.file(), "UserComment", H5T_STD_U32LE, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                          H5Aclose);
             H5Awrite(a.get(), H5T_NATIVE_UINT32, &text);
         },
         ""},
        {"variable length",
         [](H5FileBuilder& b) {
             h5test::Id type(H5Tcopy(H5T_C_S1), H5Tclose);
             // Such a string is stored as a reference to text elsewhere in the file, and reading
             // it yields a pointer rather than characters.
             H5Tset_size(type.get(), H5T_VARIABLE);
             h5test::Id space(H5Screate(H5S_SCALAR), H5Sclose);
             h5test::Id a(H5Acreate2(b.file(), "UserComment", type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                          H5Aclose);
             const char* text = "variable";
             // For a variable-length string HDF5 expects the address of the pointer, not the text
             // itself.
             H5Awrite(a.get(), type.get(), &text);
         },
         ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("comment" + std::to_string(n++) + ".h5");
        {
            H5FileBuilder b(file, true);
            c.write(b);
            ASSERT_TRUE(b.close());
        }
        HDF5InputFile reader;
        ASSERT_TRUE(reader.open(file));
        EXPECT_EQ(reader.user_comment(), c.expected);
    }
}

// What a reader gives of each record dataset.
struct Readable {
    uint32_t frames = 0;
    uint32_t measurements = 0;
    bool frame_lookup = false;
    bool first_frame_lookup = false;
    bool roi = false;
    uint64_t blobs = 0;
    size_t blobs_read = 0;
    size_t blob_map_read = 0;

    // Frame 3 and measurement 1 are the last ones of the small recording, so the lookups need the
    // records up to the end. Reads ask for 10 records, more than there are, which makes the size
    // of the result the number that could be read.
    explicit Readable(HDF5InputFile& reader)
        : frames(reader.frame_count()),
          measurements(reader.measurement_count()),
          frame_lookup(reader.measurement_of_frame(3).has_value()),
          first_frame_lookup(reader.first_frame_of_measurement(1).has_value()),
          roi(reader.measurement_roi(1).has_value()),
          blobs(reader.blob_count()),
          blobs_read(reader.read_blobs(HDF5InputFile::blobs, 0, 10).size()),
          blob_map_read(reader.read_u64(HDF5InputFile::map_meas_to_blob_index, 0, 10).size()) {}
    // The default stands for a recording of which nothing is readable; small_recording_without
    // fills in what remains.
    Readable() = default;
};

// Four frames in two measurements, three blobs; one dataset, when named,
// left for the test to write.
void write_small_recording(H5FileBuilder& b, const std::string& left_out = "") {
    // The first field starts again at 0 in each measurement and the second is the measurement, so
    // the four records make two measurements of two frames.
    if (left_out != "frameInfo") b.frame_info({{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 1, 2, 0, 0}, {1, 1, 3, 0, 0}});
    if (left_out != "mapMeasToFrameIndex") b.map_meas_to_frame_index({0, 2});
    if (left_out != "measROI") b.meas_roi({{0, 0, 4, 2}, {1, 1, 4, 2}});
    if (left_out != "blobs") b.blobs({{1, 1, 0}, {2, 2, 1}, {3, 3, 2}});
    if (left_out != "mapMeasToBlobIndex") b.map_meas_to_blob_index({0, 1});
}

// What the small recording gives with one dataset unreadable.
Readable small_recording_without(const std::string& dataset) {
    Readable r;
    // Looking up the measurement of a frame needs the frame records alone. It is lost together
    // with frameInfo but survives an unreadable mapMeasToFrameIndex.
    if (dataset != "frameInfo") {
        r.frames = 4;
        r.frame_lookup = true;
    }
    if (dataset != "mapMeasToFrameIndex") {
        r.measurements = 2;
        r.first_frame_lookup = true;
    }
    r.roi = dataset != "measROI";
    // The blob count and the blobs read stand or fall together, and neither depends on the blob
    // map.
    if (dataset != "blobs") r.blobs = r.blobs_read = 3;
    if (dataset != "mapMeasToBlobIndex") r.blob_map_read = 2;
    return r;
}

// The fields are compared one by one, so a failure names the value that differs.
void expect_readable(const Readable& got, const Readable& expected) {
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.measurements, expected.measurements);
    EXPECT_EQ(got.frame_lookup, expected.frame_lookup);
    EXPECT_EQ(got.first_frame_lookup, expected.first_frame_lookup);
    EXPECT_EQ(got.roi, expected.roi);
    EXPECT_EQ(got.blobs, expected.blobs);
    EXPECT_EQ(got.blobs_read, expected.blobs_read);
    EXPECT_EQ(got.blob_map_read, expected.blob_map_read);
}

// A compound type of the members given as {name, offset, type}.
struct Member {
    const char* name;
    size_t offset;
    hid_t type;
};
// The record size is given apart from the members, and each member has its own offset, so that
// layouts the recorder does not write can be built. The records are all zero: the type alone
// decides whether they are accepted.
void compound_dataset(H5FileBuilder& b, const char* name, size_t size, const std::vector<Member>& members,
                      hsize_t records) {
    const h5test::Id type(H5Tcreate(H5T_COMPOUND, size), H5Tclose);
    for (const Member& m : members) H5Tinsert(type.get(), m.name, m.offset, m.type);
    // One buffer holds all records, for example 16 x 3 = 48 bytes for three blobs with one member
    // more.
    const std::vector<char> zeros(size * records, 0);
    b.dataset(name, type.get(), {records}, zeros.data());
}

TEST_F(InputFile, record_datasets_of_another_type_are_refused_and_the_others_stay_readable) {
    struct Case {
        const char* what;
        // The dataset the reader has to refuse. It names the one left out when write is set, and
        // in both kinds of case the one in the expected message.
        const char* dataset;
        // Writes the left-out dataset; or, when null, the file is written
        // whole and then `member` is declared at `offset`.
        std::function<void(H5FileBuilder&)> write;
        const char* member = nullptr;
        uint32_t offset = 0;
    };
    const hid_t f32 = H5T_IEEE_F32LE, f64 = H5T_IEEE_F64LE, u32 = H5T_STD_U32LE;
    const std::vector<Case> cases = {
        {"blobs with a member more", "blobs",
         [=](H5FileBuilder& b) {
             compound_dataset(b, "blobs", 16, {{"x", 0, f32}, {"y", 4, f32}, {"FrameIdx", 8, u32}, {"w", 12, f32}},
                              3);
         }},
        {"blobs with their members in another order", "blobs",
         [=](H5FileBuilder& b) {
             // The names, types and total size are those of a normal blob; only the offsets
             // differ. Read as a plain blob, the frame number would end up in x.
             compound_dataset(b, "blobs", 12, {{"FrameIdx", 0, u32}, {"x", 4, f32}, {"y", 8, f32}}, 3);
         }},
        {"blobs of 64-bit coordinates", "blobs",
         [=](H5FileBuilder& b) {
             compound_dataset(b, "blobs", 20, {{"x", 0, f64}, {"y", 8, f64}, {"FrameIdx", 16, u32}}, 3);
         }},
        {"blobs whose frame number lies far beyond the record", "blobs", nullptr, "FrameIdx", 1u << 30},
        {"frame records whose ADC value lies beyond the record", "frameInfo", nullptr, "ADC", 4096},
        {"frame records of a 32-bit ADC value", "frameInfo",
         [=](H5FileBuilder& b) {
             compound_dataset(b, "frameInfo", 16,
                              {{"Idx", 0, u32}, {"MeasIdx", 4, u32}, {"TimeStamp", 8, u32}, {"ADC", 12, u32}}, 4);
         }},
        {"regions with a member renamed", "measROI",
         [=](H5FileBuilder& b) {
             // The third member is called width instead of w. Four 32-bit numbers of the right
             // size are not enough; the names have to agree too.
             compound_dataset(b, "measROI", 16, {{"x", 0, u32}, {"y", 4, u32}, {"width", 8, u32}, {"h", 12, u32}}, 2);
         }},
        {"a frame map of 64-bit entries", "mapMeasToFrameIndex",
         [](H5FileBuilder& b) {
             const std::vector<uint64_t> map = {0, 2};
             b.dataset("mapMeasToFrameIndex", H5T_STD_U64LE, {2}, map.data(), H5T_NATIVE_UINT64);
         }},
        {"a frame map of big-endian entries", "mapMeasToFrameIndex",
         [](H5FileBuilder& b) {
             // HDF5 could convert these entries on reading, but the reader goes by the stored type
             // and refuses them.
             const std::vector<uint32_t> map = {0, 2};
             b.dataset("mapMeasToFrameIndex", H5T_STD_U32BE, {2}, map.data(), H5T_NATIVE_UINT32);
         }},
        {"a blob map of signed entries", "mapMeasToBlobIndex",
         [](H5FileBuilder& b) {
             const std::vector<int64_t> map = {0, 1};
             b.dataset("mapMeasToBlobIndex", H5T_STD_I64LE, {2}, map.data(), H5T_NATIVE_INT64);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("type" + std::to_string(n++) + ".h5");
        {
            H5FileBuilder b(file);
            // A case with its own writer gets the file without that dataset, because the name can
            // be used only once in the file. Otherwise the recording is written whole.
            write_small_recording(b, c.write ? c.dataset : "");
            if (c.write) c.write(b);
            ASSERT_TRUE(b.close());
        }
        if (!c.write) {
            // The offset is changed in the finished file, so this has to come after the builder
            // has closed it and before the reader opens it.
            ASSERT_TRUE(h5test::declare_member_offset(file, c.member, c.offset));
        }
        HDF5InputFile reader;
        testing::internal::CaptureStderr();
        const bool opened = reader.open(file);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened);
        // The whole output is compared: one line for the refused dataset and nothing about the
        // other four.
        EXPECT_EQ(err, "HDF5 dataset '" + std::string(c.dataset) + "' has the wrong record type\n");
        expect_readable(Readable(reader), small_recording_without(c.dataset));
    }
    // The same recording as the recorder's types write it reads whole.
    {
        // The counterpart to the cases above: without it, a reader that refused every recording of
        // this kind could not be told from one that refuses the right ones.
        H5FileBuilder b(path("whole.h5"));
        write_small_recording(b);
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("whole.h5")));
    expect_readable(Readable(reader), small_recording_without(""));
}

// A chunked dataset of which only the records or rows [0, written) are
// stored; the creation list may add to the layout.
void partly_stored(H5FileBuilder& b, const std::string& name, hid_t type, const std::vector<hsize_t>& dims,
                   const std::vector<hsize_t>& chunk, hsize_t written, const void* values,
                   const std::function<void(hid_t)>& creation_extra = nullptr) {
    const h5test::Id space(H5Screate_simple(int(dims.size()), dims.data(), nullptr), H5Sclose);
    const h5test::Id creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    H5Pset_chunk(creation.get(), int(chunk.size()), chunk.data());
    // The extra settings have to be in the list before the dataset is created, as later changes to
    // the list do not reach it.
    if (creation_extra) creation_extra(creation.get());
    const h5test::Id set(
        H5Dcreate2(b.file(), name.c_str(), type, space.get(), H5P_DEFAULT, creation.get(), H5P_DEFAULT), H5Dclose);
    ASSERT_TRUE(set.valid());
    // Without a write no chunk is stored, unless the creation list asks for early allocation.
    if (written == 0) return;
    std::vector<hsize_t> start(dims.size(), 0), count = dims;
    // Only the first dimension is shortened: dims {40, 4} with one row written selects a block of
    // 1 x 4 at the origin.
    count[0] = written;
    H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr);
    // The memory space has the shape of the selected block, so values needs to hold only the rows
    // written and not the whole dataset.
    const h5test::Id memory(H5Screate_simple(int(count.size()), count.data(), nullptr), H5Sclose);
    ASSERT_GE(H5Dwrite(set.get(), type, memory.get(), space.get(), H5P_DEFAULT, values), 0);
}

TEST_F(InputFile, record_datasets_count_only_the_records_they_store) {
    {
        H5FileBuilder b(path("extents.h5"));
        // Declared far beyond anything stored: reading it all would take
        // hours of fill values.
        partly_stored(b, "blobs", HDF5Types::blob().getId(), {1ull << 40}, {1024}, 0, nullptr);
        std::vector<h5test::FrameInfo> frames(10);
        for (uint32_t f = 0; f < 10; ++f) frames[f] = {f, 0, f, 0, 0};
        // The ten records fill exactly one chunk of ten, so the stored chunks amount to 10 of the
        // 1000 declared records with no partly used chunk.
        partly_stored(b, "frameInfo", HDF5Types::frame_info().getId(), {1000}, {10}, 10, frames.data());
        b.map_meas_to_frame_index({0});
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(path("extents.h5")));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader.blob_count(), 0u);
    EXPECT_TRUE(reader.read_blobs(HDF5InputFile::blobs, 0, 100).empty());
    EXPECT_EQ(reader.frame_count(), 10u);
    EXPECT_EQ(reader.measurement_of_frame(9), 0u);
    // Frame 10 lies within the declared extent but is not stored. Read as a fill value of zeros it
    // would seem to belong to measurement 0, so it has to give no value.
    EXPECT_FALSE(reader.measurement_of_frame(10));
    // The only measurement runs to the last stored frame, 10 - 0, and not to the 1000 declared.
    EXPECT_EQ(reader.frames_in_measurement(0), 10u);
    // The declared number is 2^40. The messages are searched for one by one, so their order does
    // not matter.
    EXPECT_NE(err.find("HDF5 dataset 'blobs' : only 0 of 1099511627776 records stored\n"), std::string::npos) << err;
    EXPECT_NE(err.find("HDF5 dataset 'frameInfo' : only 10 of 1000 records stored\n"), std::string::npos) << err;
}

TEST_F(InputFile, an_image_is_read_only_when_the_file_stores_all_of_it_and_it_is_not_too_large) {
    const std::string external = path("pixels.raw");
    // Eight bytes are exactly the 2 x 2 pixels of 16 bits that the external dataset below
    // declares, so a wrong size cannot be the reason for refusing it.
    ASSERT_TRUE(h5test::write_text_file(external, std::string(8, '\x07')));
    const auto deflate = [](hid_t creation) {
        H5Pset_deflate(creation, 1);
        // Written through the filter at creation: every chunk stored, packed.
        H5Pset_alloc_time(creation, H5D_ALLOC_TIME_EARLY);
    };
    struct Case {
        const char* what;
        std::function<void(H5FileBuilder&, const std::string&)> write;
        bool read; // else refused with a message
    };
    // Sixteen nines fill a 4 x 4 image, and the first four of them serve as the single row of the
    // 40 x 4 one.
    const std::vector<uint16_t> pixels(4 * 4, 9);
    const std::vector<Case> cases = {
        {"declared 30000 x 30000, nothing stored",
         [](H5FileBuilder& b, const std::string& name) {
             // The extent stands for 1.8 GB of pixels of which the file holds none.
             partly_stored(b, name, H5T_STD_U16LE, {30000, 30000}, {1000, 1000}, 0, nullptr);
         },
         false},
        {"the first of 40 rows stored",
         [&](H5FileBuilder& b, const std::string& name) {
             partly_stored(b, name, H5T_STD_U16LE, {40, 4}, {1, 4}, 1, pixels.data());
         },
         false},
        {"12000 x 12000 packed, beyond the largest read",
         [&](H5FileBuilder& b, const std::string& name) {
             // Early allocation stores every chunk, so nothing is missing here. The unpacked size,
             // 12000 x 12000 x 2 = 288 million bytes, is what has the image refused.
             partly_stored(b, name, H5T_STD_U16LE, {12000, 12000}, {2000, 2000}, 0, nullptr, deflate);
         },
         false},
        {"in a file of its own",
         [&](H5FileBuilder& b, const std::string& name) {
             const hsize_t dims[2] = {2, 2};
             const h5test::Id space(H5Screate_simple(2, dims, nullptr), H5Sclose);
             const h5test::Id creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
             // The pixels lie in another file, from offset 0 for 8 bytes. The image is refused
             // although that file exists and is complete.
             H5Pset_external(creation.get(), external.c_str(), 0, 8);
             const h5test::Id set(H5Dcreate2(b.file(), name.c_str(), H5T_STD_U16LE, space.get(), H5P_DEFAULT,
                                             creation.get(), H5P_DEFAULT),
                                  H5Dclose);
             ASSERT_TRUE(set.valid());
         },
         false},
        {"packed and whole",
         [&](H5FileBuilder& b, const std::string& name) {
             // Four chunks of 2 x 2, all written and packed. Their stored size need not equal the
             // 32 bytes of the image, so comparing the two would not tell whether it is whole.
             partly_stored(b, name, H5T_STD_U16LE, {4, 4}, {2, 2}, 4, pixels.data(), deflate);
         },
         true},
        {"compact",
         [&](H5FileBuilder& b, const std::string& name) {
             const hsize_t dims[2] = {4, 4};
             const h5test::Id space(H5Screate_simple(2, dims, nullptr), H5Sclose);
             const h5test::Id creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
             // A compact dataset keeps its data in the object header instead of in separate
             // storage, and still counts as fully stored.
             H5Pset_layout(creation.get(), H5D_COMPACT);
             const h5test::Id set(H5Dcreate2(b.file(), name.c_str(), H5T_STD_U16LE, space.get(), H5P_DEFAULT,
                                             creation.get(), H5P_DEFAULT),
                                  H5Dclose);
             ASSERT_TRUE(set.valid());
             H5Dwrite(set.get(), H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, pixels.data());
         },
         true},
    };
    {
        H5FileBuilder b(path("images.h5"));
        // Names are numbered like the cases, so image i in the reader belongs to case i.
        for (size_t i = 0; i < cases.size(); ++i) cases[i].write(b, h5test::raw_image_name(uint32_t(i)));
        ASSERT_TRUE(b.close());
    }
    HDF5InputFile reader;
    ASSERT_TRUE(reader.open(path("images.h5")));
    // All images are listed, the unreadable ones too, because the refusal comes only with
    // read_image.
    ASSERT_EQ(reader.image_count(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        testing::internal::CaptureStderr();
        const pData image = reader.read_image(i);
        const std::string err = testing::internal::GetCapturedStderr();
        if (cases[i].read) {
            ASSERT_NE(image, nullptr);
            // Element 15 is the last of the 4 x 4 pixels, which shows that the read reached the
            // end.
            EXPECT_EQ(static_cast<const uint16_t*>(image->data())[15], 9);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(image, nullptr);
            // rfind from position 0 can match only at the start. The text must begin with this
            // prefix, and the reason after it is left open.
            EXPECT_EQ(err.rfind("HDF5 image '" + h5test::raw_image_name(uint32_t(i)) + "' refused: ", 0), 0u) << err;
        }
    }
}

TEST_F(InputFile, frames_find_their_raw_image_by_its_name) {
    StandardRecording rec;
    rec.frames_without_image = {1, 5};
    ASSERT_TRUE(rec.write(path("gaps.h5")));
    // Names that do not spell a frame number as the recorder does, and two
    // that do.
    H5FileBuilder extra_names(path("names.h5"));
    // The first three names do not count as frame numbers: too few digits, ten digits with leading
    // zeros, and a letter at the end. The other two come from raw_image_name, one of them with a
    // number that needs ten digits.
    extra_names.image_u16("rawimg_1", 1, 1, {1});
    extra_names.image_u16("rawimg_0000000002", 1, 1, {2});
    extra_names.image_u16("rawimg_00000003x", 1, 1, {3});
    extra_names.image_u16(h5test::raw_image_name(1000000000), 1, 1, {4});
    extra_names.image_u16(h5test::raw_image_name(7), 1, 1, {5});
    ASSERT_TRUE(extra_names.close());

    HDF5InputFile gaps;
    ASSERT_TRUE(gaps.open(path("gaps.h5")));
    EXPECT_EQ(gaps.image_count(), 18u);
    // The span covers all recorded frames, although the last image belongs to frame 19.
    EXPECT_EQ(gaps.frame_span(), 40u);
    // Entry f is the position of frame f's image in the list: frames 1 and 5 have none, so frame 2
    // is at position 1 and frame 6 at 4.
    const std::vector<std::optional<uint64_t>> expected = {0, std::nullopt, 1, 2, 3, std::nullopt, 4};
    for (uint64_t f = 0; f < expected.size(); ++f) EXPECT_EQ(gaps.image_of_frame(f), expected[f]) << f;
    // Two gaps lie before frame 19, so its image is at 19 - 2 = 17.
    EXPECT_EQ(gaps.image_of_frame(19), 17u);
    EXPECT_FALSE(gaps.image_of_frame(20));
    // Cut to 32 bits this number would be 0 and find the image of frame 0.
    EXPECT_FALSE(gaps.image_of_frame(1ull << 32));

    HDF5InputFile names;
    ASSERT_TRUE(names.open(path("names.h5")));
    // All five images are listed and can be reached by index, even those whose names belong to no
    // frame.
    EXPECT_EQ(names.image_count(), 5u);
    for (uint64_t f : {1, 2, 3}) EXPECT_FALSE(names.image_of_frame(f)) << f;
    // Ten digits sort before nine in name order.
    const auto big = names.image_of_frame(1000000000);
    const auto seven = names.image_of_frame(7);
    // Both positions are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(big && seven);
    EXPECT_EQ(static_cast<const uint16_t*>(names.read_image(*big)->data())[0], 4);
    EXPECT_EQ(static_cast<const uint16_t*>(names.read_image(*seven)->data())[0], 5);
    // This file has no frame records, so the span follows from the highest frame with an image,
    // plus one.
    EXPECT_EQ(names.frame_span(), 1000000001u);
}

} // namespace
