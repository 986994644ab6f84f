// Recordings made from synthetic frames, read back with h5py and h5dump.

#include "RecordingFixture.h"

#include "hdf5/HDF5Compat.h"
#include "hdf5/HDF5InputFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

namespace {

using fake_tdc::BlobPosition;
using fake_tdc::CameraFrame;

// Fields not set here keep CameraFrame's defaults. The tests rely on those defaults being an 8-bit
// image with pixels: the h5dump check below expects a default frame as unsigned bytes of shape (
// 2, 4 ), height before width.
CameraFrame frame(uint32_t index, uint16_t x = 0, uint16_t y = 0, uint16_t w = 4, uint16_t h = 2) {
    CameraFrame f;
    f.index = index;
    f.x_offset = x;
    f.y_offset = y;
    f.width = w;
    f.height = h;
    return f;
}

const char* const description = "created by Tessel2Vantorix (Vorland Quistek GmbH)";

class RecordingFormat : public RecordingFixture {};

// Each case makes a recording without frames, so the root attributes must come from starting and
// stopping alone. They are checked by position, which makes their creation order part of the
// format.
TEST_F(RecordingFormat, root_attributes_are_written_in_order_as_fixed_strings_of_their_length) {
    struct Case {
        std::string comment, stored;
    } cases[] = {{"", "(empty)"}, {"first run\nline two", "first run\nline two"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        HDF5CamStream recorder;
        // The Date attribute has whole seconds only, so a recording made at 12:00:05.7 is stamped
        // 12:00:05, before the moment it started. The two seconds of slack on both sides absorb
        // that.
        const auto before = QDateTime::currentDateTimeUtc().addSecs(-2);
        record(recorder, params(true, false, c.comment), {});
        const auto after = QDateTime::currentDateTimeUtc().addSecs(2);
        const QJsonObject file = read_back(path());
        const QJsonArray attributes = file["root_attributes"].toArray();
        // This has to be an ASSERT, because the loop and the checks after it index the array up to
        // 3.
        ASSERT_EQ(attributes.size(), 4);
        const std::string names[] = {"Date", "UserComment", "FormatVersion", "Description"};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject a = attributes[i].toObject();
            EXPECT_EQ(a["name"].toString().toStdString(), names[i]);
            EXPECT_TRUE(a["scalar"].toBool());
            EXPECT_FALSE(a["variable"].toBool());
            EXPECT_EQ(a["strpad"].toString(), "nullterm");
            EXPECT_EQ(a["cset"].toString(), "ascii");
            // The stored size is the exact byte count of the text, with no room for a terminating
            // null although the padding is declared as null-terminated. "1.1" therefore has size 3
            // and a date has size 19. toUtf8 makes this a count of bytes, not of characters.
            EXPECT_EQ(a["size"].toInt(), a["value"].toString().toUtf8().size()) << names[i];
        }
        const QString date = attributes[0].toObject()["value"].toString();
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(date).hasMatch())
            << date.toStdString();
        auto when = QDateTime::fromString(date, "yyyy-MM-dd HH:mm:ss");
        // fromString yields a local time. setTimeSpec relabels the same clock digits as UTC,
        // whereas a conversion would shift them by the zone offset and break the comparison below
        // on machines outside UTC.
        when.setTimeSpec(Qt::UTC);
        EXPECT_TRUE(when >= before && when <= after) << date.toStdString();
        EXPECT_EQ(attributes[1].toObject()["value"].toString().toStdString(), c.stored);
        EXPECT_EQ(attributes[2].toObject()["value"].toString(), "1.1");
        EXPECT_EQ(attributes[3].toObject()["value"].toString().toStdString(), description);
    }
}

TEST_F(RecordingFormat, record_datasets_have_their_compound_layouts_chunks_and_descriptions) {
    HDF5CamStream recorder;
    // One frame of index 0 with one blob is enough to put a record into each of the five datasets,
    // which the check on allocated storage near the end depends on.
    record(recorder, params(true, true), {{frame(0), {{1, 2}}}});
    const QJsonObject datasets = read_back(path())["datasets"].toObject();
    struct Expected {
        const char* name;
        // The size includes padding: in frameInfo the 2-byte ADC at offset 12 ends at 14, but a
        // record takes 16 bytes.
        int itemsize;
        // An empty list marks a dataset of plain numbers. Then offsets stays empty too, and
        // formats holds the one type string.
        std::vector<std::string> names;
        std::vector<int> offsets;
        std::vector<std::string> formats; // numpy's forms; one for a plain type
        const char* description;
    } expected[] = {
        {"frameInfo",
         16,
         {"Idx", "MeasIdx", "TimeStamp", "ADC"},
         {0, 4, 8, 12},
         {"<u4", "<u4", "<u4", "<u2"},
         "the entry #n yields info about frame #n; (1) the frame index within the measurement; (2) the measurement "
         "index; (3) the hardware time stamp; (4) the ADC value"},
        {"mapMeasToFrameIndex",
         4,
         {},
         {},
         {"<u4"},
         "the entry #n yields the index into the frame datasets where measurement #n starts"},
        {"measROI",
         16,
         {"x", "y", "w", "h"},
         {0, 4, 8, 12},
         {"<u4", "<u4", "<u4", "<u4"},
         "the entry #n yields the region of interest for measurement #n"},
        {"mapMeasToBlobIndex",
         8,
         {},
         {},
         {"<u8"},
         "the entry #n yields the index into the blob datasets where the measurement #n starts"},
        {"blobs",
         12,
         {"x", "y", "FrameIdx"},
         {0, 4, 8},
         {"<f4", "<f4", "<u4"},
         "contains the positions of the blobs and their indices into the frameInfo dataset"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(datasets.contains(e.name));
        const QJsonObject d = datasets[e.name].toObject();
        const QJsonObject type = d["dtype"].toObject();
        EXPECT_EQ(type["itemsize"].toInt(), e.itemsize);
        // For a plain type numpy gives a single type string; a compound type is compared member by
        // member, and the order of the members counts.
        if (e.names.empty()) {
            EXPECT_EQ(type["str"].toString().toStdString(), e.formats[0]);
        } else {
            std::vector<std::string> names, formats;
            std::vector<int> offsets;
            for (const auto& v : type["names"].toArray()) names.push_back(v.toString().toStdString());
            for (const auto& v : type["offsets"].toArray()) offsets.push_back(v.toInt());
            for (const auto& v : type["formats"].toArray()) formats.push_back(v.toString().toStdString());
            EXPECT_EQ(names, e.names);
            EXPECT_EQ(offsets, e.offsets);
            EXPECT_EQ(formats, e.formats);
        }
        // The chunk size is fixed at 50000 records whatever the amount of data, here a single
        // record.
        EXPECT_EQ(numbers(d["chunks"]), std::vector<double>{50000});
        EXPECT_EQ(numbers(d["maxshape"]), std::vector<double>{-1}); // unlimited
        EXPECT_EQ(d["filters"].toInt(), 0);
        EXPECT_EQ(d["layout"].toString(), "chunked");
        const QJsonArray attributes = d["attributes"].toArray();
        ASSERT_EQ(attributes.size(), 1);
        EXPECT_EQ(attributes[0].toObject()["name"].toString(), "Description");
        EXPECT_EQ(attributes[0].toObject()["value"].toString().toStdString(), e.description);
        EXPECT_EQ(attributes[0].toObject()["size"].toInt(), int(std::strlen(e.description)));
    }

    // The same seen by h5dump.
    const std::string dump = dump_header(path());
    // The parts are matched as literal text with single spaces, so they depend on dump_header
    // giving h5dump's output without its line breaks and indentation. STRSIZE 19 is the length of
    // "yyyy-MM-dd HH:mm:ss".
    for (const char* part : {
             "DATASET \"frameInfo\" { DATATYPE H5T_COMPOUND { H5T_STD_U32LE \"Idx\"; H5T_STD_U32LE \"MeasIdx\"; "
             "H5T_STD_U32LE \"TimeStamp\"; H5T_STD_U16LE \"ADC\"; } DATASPACE SIMPLE { ( 1 ) / ( H5S_UNLIMITED ) } "
             "STORAGE_LAYOUT { CHUNKED ( 50000 )",
             "DATASET \"measROI\" { DATATYPE H5T_COMPOUND { H5T_STD_U32LE \"x\"; H5T_STD_U32LE \"y\"; H5T_STD_U32LE "
             "\"w\"; H5T_STD_U32LE \"h\"; }",
             "DATASET \"blobs\" { DATATYPE H5T_COMPOUND { H5T_IEEE_F32LE \"x\"; H5T_IEEE_F32LE \"y\"; H5T_STD_U32LE "
             "\"FrameIdx\"; }",
             "DATASET \"mapMeasToBlobIndex\" { DATATYPE H5T_STD_U64LE",
             "DATASET \"mapMeasToFrameIndex\" { DATATYPE H5T_STD_U32LE",
             "FILTERS { NONE }",
             "ATTRIBUTE \"FormatVersion\" { DATATYPE H5T_STRING { STRSIZE 3; STRPAD H5T_STR_NULLTERM; CSET "
             "H5T_CSET_ASCII; CTYPE H5T_C_S1; } DATASPACE SCALAR",
             "ATTRIBUTE \"Date\" { DATATYPE H5T_STRING { STRSIZE 19;",
             "ATTRIBUTE \"UserComment\" { DATATYPE H5T_STRING { STRSIZE 7;",
             "DATASET \"rawimg_000000000\" { DATATYPE H5T_STD_U8LE DATASPACE SIMPLE { ( 2, 4 ) / ( 2, 4 ) } "
             "STORAGE_LAYOUT { CONTIGUOUS",
         })
        EXPECT_NE(dump.find(part), std::string::npos) << part << "\nin: " << dump;
    // A chunked dataset of SIZE 0 would have no storage allocated, which cannot be right once each
    // dataset holds a record. The other two strings would show that a filter had been applied.
    for (const char* absent : {"CHUNKED ( 50000 ) SIZE 0", "SHUFFLE", "COMPRESSION DEFLATE"})
        EXPECT_EQ(dump.find(absent), std::string::npos) << absent;
}

TEST_F(RecordingFormat, measurements_start_at_frames_of_index_zero) {
    // Idx 1, 0, 1, 2, 0, 1: the first frame belongs to no measurement.
    std::vector<FrameWithBlobs> frames;
    const uint32_t idx[] = {1, 0, 1, 2, 0, 1};
    for (uint32_t i = 0; i < 6; ++i) {
        // Offsets and sizes differ from frame to frame, so the region stored for a measurement
        // shows which frame it was taken from.
        CameraFrame f = frame(idx[i], uint16_t(10 * i), uint16_t(20 * i), uint16_t(4 + i), uint16_t(2 + i));
        // The low half of 7 * 2^32 is zero, so the stored stamps are simply 1000 * i, for example
        // 3000 for frame 3.
        f.time_stamp = 0x100000000ull * 7 + 1000 * i; // the file keeps the low 32 bits
        f.adc = uint16_t(500 + i);
        frames.push_back({f, {}});
    }
    HDF5CamStream recorder;
    record(recorder, params(true, false), frames);
    const QJsonObject d = read_back(path())["datasets"].toObject();
    const QJsonObject info = d["frameInfo"].toObject();
    EXPECT_EQ(column(info, 0), (std::vector<double>{1, 0, 1, 2, 0, 1}));
    // 4294967295 is the largest 32-bit value, one below 0 with wraparound. It marks a frame that
    // came before the first frame of index 0; real measurement numbers count from 0.
    EXPECT_EQ(column(info, 1), (std::vector<double>{4294967295.0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(column(info, 2), (std::vector<double>{0, 1000, 2000, 3000, 4000, 5000}));
    EXPECT_EQ(column(info, 3), (std::vector<double>{500, 501, 502, 503, 504, 505}));
    EXPECT_EQ(numbers(d["mapMeasToFrameIndex"].toObject()["values"]), (std::vector<double>{1, 4}));
    const QJsonArray roi = d["measROI"].toObject()["values"].toArray();
    ASSERT_EQ(roi.size(), 2);
    // The region is that of the measurement's first frame: frame 1 gives 10, 20, 5, 3 and frame 4
    // gives 40, 80, 8, 6. The differing regions of frames 2 and 3 leave no trace here.
    EXPECT_EQ(numbers(roi[0]), (std::vector<double>{10, 20, 5, 3}));
    EXPECT_EQ(numbers(roi[1]), (std::vector<double>{40, 80, 8, 6}));
    // With blobs switched off their datasets are missing altogether, not present and empty.
    EXPECT_FALSE(d.contains("blobs"));
    EXPECT_FALSE(d.contains("mapMeasToBlobIndex"));
}

TEST_F(RecordingFormat, blobs_point_at_the_frame_they_came_with) {
    // Blocks of 2, none and 3 on frames 0 to 2; then a null buffer and one
    // blob on a frame that starts the second measurement.
    std::vector<FrameWithBlobs> frames = {
        {frame(0), {{1.5f, 2.5f}, {3.25f, 4.0f}}},
        {frame(1), {}},
        {frame(2), {{5, 6}, {7, 8}, {9, 10.5f}}},
        {frame(3), {}, true},
        {frame(0), {{11, 12}}},
    };
    HDF5CamStream recorder;
    record(recorder, params(false, true), frames);
    const QJsonObject d = read_back(path())["datasets"].toObject();
    const QJsonObject blobs = d["blobs"].toObject();
    // The last blob gets 4, its frame's position in the recording, and not 0, the frame's index
    // within its measurement. Frame 3 with the null buffer adds no blobs but still counts as a
    // frame, or the last value would be 3.
    EXPECT_EQ(column(blobs, 2), (std::vector<double>{0, 0, 2, 2, 2, 4}));
    EXPECT_EQ(column(blobs, 0), (std::vector<double>{1.5, 3.25, 5, 7, 9, 11}));
    EXPECT_EQ(column(blobs, 1), (std::vector<double>{2.5, 4, 6, 8, 10.5, 12}));
    // The second measurement starts after the 2 + 0 + 3 blobs of the first one, hence at 5.
    EXPECT_EQ(numbers(d["mapMeasToBlobIndex"].toObject()["values"]), (std::vector<double>{0, 5}));
    EXPECT_EQ(numbers(d["mapMeasToFrameIndex"].toObject()["values"]), (std::vector<double>{0, 4}));
    // Frame records without raw images when only blobs are recorded.
    EXPECT_EQ(d["frameInfo"].toObject()["values"].toArray().size(), 5);
    for (const auto& name : d.keys()) EXPECT_FALSE(name.startsWith("rawimg_")) << name.toStdString();
}

TEST_F(RecordingFormat, raw_images_are_named_after_their_frame_and_skip_frames_without_pixels) {
    struct Case {
        const char* what;
        uint8_t format;
        bool pixels;
        // Whether an image dataset is expected. It takes both pixels and a known format, 0 or 1.
        bool stored;
    } cases[] = {
        {"8 bits", 0, true, true},          {"16 bits", 1, true, true},      {"no pixels", 1, false, false},
        {"unknown format", 7, true, false}, {"8 bits again", 0, true, true},
    };
    std::vector<FrameWithBlobs> frames;
    for (uint32_t i = 0; i < 5; ++i) {
        // Width and height differ from each other and between frames, so swapped dimensions or an
        // image stored under another frame's name would be noticed.
        CameraFrame f = frame(i, 0, 0, uint16_t(3 + i), uint16_t(2 + i));
        f.pixel_format = cases[i].format;
        f.pixels = cases[i].pixels;
        f.seed = 11 * i;
        frames.push_back({f, {}});
    }
    HDF5CamStream recorder;
    record(recorder, params(true, false), frames);
    const QJsonObject d = read_back(path())["datasets"].toObject();
    // A frame whose image is skipped still gets its frameInfo record. Image names follow the frame
    // number and leave gaps: here 2 and 3 are missing and the last image is rawimg_000000004.
    EXPECT_EQ(d["frameInfo"].toObject()["values"].toArray().size(), 5);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].what);
        char name[32];
        // Nine digits with leading zeros make the order by name the same as the order by frame
        // number.
        std::snprintf(name, sizeof name, "rawimg_%09u", unsigned(i));
        ASSERT_EQ(d.contains(name), cases[i].stored);
        if (!cases[i].stored) continue;
        const QJsonObject image = d[name].toObject();
        const CameraFrame& f = frames[i].frame;
        EXPECT_EQ(image["layout"].toString(), "contiguous");
        // numpy writes no byte order for single bytes ("|u1"); h5dump shows U8LE.
        EXPECT_EQ(image["dtype"].toObject()["str"].toString(), f.pixel_format == 0 ? "|u1" : "<u2");
        EXPECT_EQ(numbers(image["shape"]), (std::vector<double>{double(f.height), double(f.width)}));
        EXPECT_EQ(image["attributes"].toArray().size(), 0);
        const QJsonArray rows = image["values"].toArray();
        ASSERT_EQ(rows.size(), f.height);
        // The expected pixels are computed again from the frame that was pushed. ASSERT ends the
        // test at the first wrong pixel, so a bad image does not print a failure for each of them.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                ASSERT_EQ(rows[y].toArray()[x].toInt(), fake_tdc::camera_pixel(f, x, y)) << x << "," << y;
    }
}

TEST_F(RecordingFormat, a_recording_without_frames_leaves_every_dataset_empty) {
    HDF5CamStream recorder;
    record(recorder, params(true, true), {});
    const QJsonObject file = read_back(path());
    EXPECT_EQ(file["root_attributes"].toArray().size(), 4);
    const QJsonObject d = file["datasets"].toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of creation.
    EXPECT_EQ(d.keys(), (QStringList{"blobs", "frameInfo", "mapMeasToBlobIndex", "mapMeasToFrameIndex", "measROI"}));
    for (const auto& name : d.keys()) EXPECT_EQ(numbers(d[name].toObject()["shape"]), std::vector<double>{0});
}

TEST_F(RecordingFormat, a_stop_records_the_frames_still_queued) {
    // Frames of measurements that ended while the recording ran, still in
    // the pipe when the switch goes off, belong in the file.
    constexpr uint32_t frames = 400;
    for (const bool blobs : {false, true}) {
        SCOPED_TRACE(blobs ? "with blobs" : "frames only");
        HDF5CamStream recorder;
        recorder.set_device(handle);
        recorder.set_params(params(true, blobs));
        ASSERT_TRUE(recorder.activate(true));
        std::vector<FrameWithBlobs> queued;
        for (uint32_t n = 0; n < frames; ++n) {
            // The index restarts every 10 frames, so the 400 frames make 40 complete measurements.
            CameraFrame f = frame(n % 10, 0, 0, 64, 64);
            f.pixel_format = 1;
            queued.push_back({f, {{float(n), 0}}});
        }
        push(queued, blobs);
        // Nothing waits for the pipe between the push and this call. The file is opened right
        // after it, so activate(false) may return only once the queued frames are written and the
        // file can be read.
        EXPECT_FALSE(recorder.activate(false));
        HDF5InputFile reader;
        ASSERT_TRUE(reader.open(path()));
        EXPECT_EQ(reader.frame_count(), frames);
        EXPECT_EQ(reader.image_count(), frames);
        EXPECT_EQ(reader.measurement_count(), frames / 10);
        EXPECT_EQ(reader.blob_count(), blobs ? frames : 0);
    }
}

TEST_F(RecordingFormat, long_recordings_read_back_whole_across_batch_sizes) {
    // 300 frames in 130 measurements, 5000 blobs spread unevenly.
    std::vector<FrameWithBlobs> frames;
    std::vector<double> frame_of_blob, meas_to_frame, meas_to_blob;
    uint32_t index = 0;
    size_t blobs = 0;
    for (uint32_t n = 0; n < 300; ++n) {
        // Up to frame 259 every even frame starts a measurement, which makes 130 of them. From 260
        // on the index just keeps rising, so the last measurement runs from frame 258 to 299 and
        // has 42 frames.
        index = (n < 130 * 2 && n % 2 == 0) || n == 0 ? 0 : index + 1;
        if (index == 0) {
            meas_to_frame.push_back(n);
            // Taken before this frame's blobs are added, so it is the number of the next blob to
            // come. That also holds when the starting frame has none, as frame 62 does.
            meas_to_blob.push_back(double(blobs));
        }
        CameraFrame f = frame(index, uint16_t(n), 0, 2, 1);
        f.time_stamp = n;
        f.seed = n;
        // The counts run from 0 to 30 and add up to 4461 over the first 299 frames; the last frame
        // takes the remaining 539. Changing the formula so that the sum passes 5000 would wrap
        // this unsigned subtraction.
        const size_t count = n == 299 ? 5000 - blobs : (n * 7) % 31;
        std::vector<BlobPosition> positions;
        for (size_t k = 0; k < count; ++k) {
            // x is the blob's running number, small enough for a float to hold exactly, so a lost,
            // repeated or reordered blob shows up in the column check below.
            positions.push_back({float(blobs + k), float(n)});
            frame_of_blob.push_back(n);
        }
        blobs += count;
        frames.push_back({f, positions});
    }
    // These check the generator above, not the recorder: the batch sizes and the counts expected
    // below are built on the same totals.
    ASSERT_EQ(meas_to_frame.size(), 130u);
    ASSERT_EQ(blobs, 5000u);

    // The sizes are for frames, measurements and blobs. 7, 3 and 333 do not divide the totals (300
    // = 42 * 7 + 6, 130 = 43 * 3 + 1, 5000 = 15 * 333 + 5), so they leave a remainder, while the
    // last set matches the totals exactly.
    const HDF5CamStream::Batches batches[] = {{}, {1, 1, 1}, {7, 3, 333}, {300, 130, 5000}};
    for (const auto& b : batches) {
        SCOPED_TRACE(::testing::Message() << b.frames << "/" << b.measurements << "/" << b.blobs);
        HDF5CamStream recorder(b);
        record(recorder, params(true, true), frames);
        const QJsonObject d = read_back(path())["datasets"].toObject();
        const QJsonObject info = d["frameInfo"].toObject();
        std::vector<double> stamps(300);
        for (size_t n = 0; n < 300; ++n) stamps[n] = double(n);
        EXPECT_EQ(column(info, 2), stamps);
        EXPECT_EQ(numbers(d["mapMeasToFrameIndex"].toObject()["values"]), meas_to_frame);
        EXPECT_EQ(numbers(d["mapMeasToBlobIndex"].toObject()["values"]), meas_to_blob);
        EXPECT_EQ(d["measROI"].toObject()["values"].toArray().size(), 130);
        const QJsonObject blob_set = d["blobs"].toObject();
        EXPECT_EQ(column(blob_set, 2), frame_of_blob);
        std::vector<double> xs(5000);
        for (size_t k = 0; k < 5000; ++k) xs[k] = double(k);
        EXPECT_EQ(column(blob_set, 0), xs);
        int images = 0;
        // startsWith counts as 0 or 1, so this sums up the raw images.
        for (const auto& name : d.keys()) images += name.startsWith("rawimg_");
        EXPECT_EQ(images, 300);
        EXPECT_TRUE(d.contains("rawimg_000000299"));
    }
}

// The file as the viewer will walk it: links of the root group and what
// they are, through the 1.12 names of the compatibility header.
TEST_F(RecordingFormat, root_links_are_the_record_datasets_and_the_raw_images) {
    HDF5CamStream recorder;
    record(recorder, params(true, false), {{frame(0), {}}, {frame(1), {}}});
    const hid_t file = H5Fopen(path().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    std::vector<std::string> names;
    // H5Literate2 reads the starting link from here and writes back where it stopped, so it must
    // begin at 0 to cover the whole group.
    hsize_t position = 0;
    const herr_t walked = H5Literate2(
        file, H5_INDEX_NAME, H5_ITER_INC, &position,
        [](hid_t group, const char* name, const H5L_info2_t*, void* out) -> herr_t {
            H5O_info2_t info;
            // The type comes from the object's header, since a link alone does not tell a dataset
            // from a group. Returning -1 ends the walk and makes H5Literate2 return a negative
            // value, which the check on walked catches.
            if (H5Oget_info_by_name3(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return -1;
            if (info.type == H5O_TYPE_DATASET) static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &names);
    H5Fclose(file);
    EXPECT_GE(walked, 0);
    // The walk goes by increasing name, so the raw images come after the record datasets. Blobs
    // were not recorded, which leaves three record datasets.
    EXPECT_EQ(names, (std::vector<std::string>{"frameInfo", "mapMeasToFrameIndex", "measROI", "rawimg_000000000",
                                               "rawimg_000000001"}));
}

} // namespace
