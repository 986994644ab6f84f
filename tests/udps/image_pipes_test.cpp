/*
 * Checks which cell an event, pixel, blob or weight reaches and what it adds there, by comparing
 * result buffers with hand-computed cells or with the same input binned by another route. A test
 * typically builds a parameter record, opens pipes on a BufferPipeList inside a started
 * measurement, starts the measurement again, feeds input, ends it and only then reads the buffer.
 * Feed closures carry the input, so that one measuring routine can serve tables of cases.
 * Calibration depends on a file in the current directory, so tests that need it present or absent
 * first move to a scratch directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "support/ScratchCurrentDirectory.h"
#include "support/TiffFixture.h"
#include "udps/BufferPipeList.h"
#include "udps/CameraFrame.h"
#include "udps/DldPositionStage.h"

// The image pipes (x-y, x-t, y-t, extended x-y, 3D cube and sum histogram)
// driven through the pipe list as the data processing drives them.
using udps::BufferPipeList;
using udps::DldEventRecord;
using udps::WeightedEventRecord;

namespace {

// As a window size this takes in all times. As an offset it stands for -1, because 64-bit times
// wrap modulo 2^64.
constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();

// Plain starting record that the cases then alter. Channel -1 lets all channels through, whereas
// the 0 left by r{} is a real channel number, and the binning is 1 because a divisor of 0 is
// refused. Offsets and modulo stay 0, so the region starts at the origin and times are not folded.
zk_pipe_dld_image_params_t image_record(int32_t depth, uint32_t sx, uint32_t sy, uint64_t st) {
    zk_pipe_dld_image_params_t r{};
    r.depth = depth;
    r.channel = -1;
    r.binning = {1, 1, 1};
    r.roi_size = {sx, sy, st};
    return r;
}

DldEventRecord event(uint32_t x, uint32_t y, int64_t t, uint32_t channel = 0) {
    DldEventRecord e{};
    e.channel = channel;
    e.dif1 = x;
    e.dif2 = y;
    e.sum = t;
    return e;
}

// Same coordinates as event(), but the cell grows by the weight instead of by 1: weight 7 on an
// empty cell leaves 7.
WeightedEventRecord weighted(uint32_t x, uint32_t y, int64_t t, uint32_t weight) {
    WeightedEventRecord e{};
    e.dif1 = x;
    e.dif2 = y;
    e.sum = t;
    e.weight = weight;
    return e;
}

// Turns a thrown Exception into its code, so that a table can list the expected refusal. 0 means
// nothing was thrown, so an error that the action merely returns also gives 0 here.
int code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

using Feed = std::function<void(BufferPipeList&)>;

// One measurement fed by `feed`; the cells of the buffer the pipe hands over.
template <class Cell>
std::vector<Cell> measure(BufferPipeList& list, int32_t id, size_t cells, const Feed& feed) {
    // Pipe `id` must already be open, and Cell and `cells` must match its depth and region.
    // Neither is checked here, and the copy at the end reads exactly `cells` values from the
    // buffer.
    list.start_of_measurement();
    feed(list);
    list.end_of_measurement();
    void* buffer = nullptr;
    // Fatal gtest assertions cannot be used in a function that returns a value, hence EXPECT and
    // the separate null test. An empty result then fails the size check in expect_cells.
    EXPECT_EQ(list.read_pipe(id, &buffer, 0), 0);
    if (!buffer) return {};
    const auto* c = static_cast<const Cell*>(buffer);
    // The cells are copied out, so the result stays usable after the list and its pipe are gone.
    return std::vector<Cell>(c, c + cells);
}

Feed events(std::vector<DldEventRecord> list) {
    // The closure holds its own copy of the events, so a Feed can sit in a table and run long
    // after the argument has gone.
    return [list](BufferPipeList& pipes) {
        for (const auto& e : list) pipes.put_dld_event(e);
    };
}

// The cells of one measurement of `list_of_events` through a lone image
// pipe of `type`, which takes the list's batches and runs in one call, and
// through the same pipe beside `more_images` more of them and a
// user-callbacks pipe, which has its client called on events: the list then
// hands the events over one by one.
struct LoneAndBeside {
    std::vector<uint32_t> lone;
    std::vector<uint32_t> beside;
};
LoneAndBeside bin_alone_and_one_by_one(int32_t type, zk_pipe_dld_image_params_t record, size_t cells,
                                       const std::vector<DldEventRecord>& list_of_events, int more_images) {
    BufferPipeList alone;
    alone.start_of_measurement(); // events count inside a measurement only
    const int32_t lone = alone.open_pipe(type, &record);
    EXPECT_GE(lone, 0);
    BufferPipeList shared;
    shared.start_of_measurement(); // events count inside a measurement only
    const int32_t beside = shared.open_pipe(type, &record);
    EXPECT_GE(beside, 0);
    // The extra images use the same record and are there only to share the events; their buffers
    // are not read.
    for (int k = 0; k < more_images; ++k) EXPECT_GE(shared.open_pipe(type, &record), 0);
    zk_pipe_user_callbacks_params_t callbacks{};
    // A lambda without captures converts to the plain function pointer the record holds. Its body
    // can be empty, since the pipe only needs a callback to be set.
    callbacks.dld_event = [](void*, const zk_dld_event*, uint64_t) {};
    // For this pipe type open_pipe gets the address of a pointer to the record, whereas the image
    // types get the address of the record itself.
    const zk_pipe_user_callbacks_params_t* callbacks_address = &callbacks;
    EXPECT_GE(shared.open_pipe(ZK_PIPE_USER_CALLBACKS, &callbacks_address), 0);
    // The EXPECTs above do not stop the function, so a failed open ends it here, before a negative
    // id reaches read_pipe. Two empty results compare equal, but the callers also require a total
    // above 0 and so still fail.
    if (lone < 0 || beside < 0) return {};
    return {measure<uint32_t>(alone, lone, cells, events(list_of_events)),
            measure<uint32_t>(shared, beside, cells, events(list_of_events))};
}

Feed repeat(const DldEventRecord& e, int times) {
    return [e, times](BufferPipeList& pipes) {
        for (int i = 0; i < times; ++i) pipes.put_dld_event(e);
    };
}

// Every cell is 0 except those given.
template <class Cell>
void expect_cells(const std::vector<Cell>& cells, size_t count, const std::map<size_t, double>& expected) {
    // A fatal failure leaves only this function, not the calling test. Keys of `expected` must lie
    // below `count`, because the loop visits the cells and not the map.
    ASSERT_EQ(cells.size(), count);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto it = expected.find(i);
        // Comparing as double lets one routine serve integer and real cells; it is exact for
        // integers up to 2^53.
        EXPECT_EQ(static_cast<double>(cells[i]), it == expected.end() ? 0.0 : it->second) << "cell " << i;
    }
}

// The last argument of allocate selects the pixel size: 0 gives one byte per pixel, while the
// 16-bit test passes 1. The index matters because image pipes use it as the time of the frame's
// pixels.
std::shared_ptr<udps::CameraFrame> frame_8bit(uint32_t index, uint16_t width, uint16_t height, uint8_t value) {
    auto frame = udps::CameraFrame::allocate(width, height, 0);
    frame->header().frame_index = index;
    // Widening before the product matters, as two uint16_t values would multiply as int, which
    // 65535 x 65535 overflows.
    std::memset(frame->pixels(), value, size_t{width} * height);
    return frame;
}

} // namespace

// Binning, region, window, folding and channel filter of the three kinds.
TEST(ImagePipes, events_are_binned_windowed_folded_and_filtered) {
    // `set` alters a record of 4 x 4 cells and one time bin. The expected keys are column + row *
    // 4, where the row is y in x-y images and time in x-t and y-t images.
    struct Case {
        const char* name;
        int32_t type;
        std::function<void(zk_pipe_dld_image_params_t&)> set;
        std::vector<DldEventRecord> events;
        std::map<size_t, double> expected;
    };
    const Case cases[] = {
        {"all channels",
         ZK_PIPE_DLD_IMAGE_XY,
         [](auto&) {},
         {event(1, 0, 0, 0), event(1, 0, 0, 5), event(2, 1, 0, 3)},
         {{1, 2}, {6, 1}}},
        {"channel 3 only",
         ZK_PIPE_DLD_IMAGE_XY,
         [](auto& r) { r.channel = 3; },
         {event(1, 0, 0, 0), event(1, 0, 0, 5), event(2, 1, 0, 3)},
         {{6, 1}}},
        {"x region of binned values",
         ZK_PIPE_DLD_IMAGE_XY,
         [](auto& r) {
             // Offset and size count binned values, not raw ones. With binning 2 and offset 10, x
             // 20 and 21 give 10 and so column 0, 23 gives column 1 and 27 column 3, while 19
             // gives 9 and 28 gives 14, both outside columns 10 to 13.
             r.binning.x = 2;
             r.roi_offset.x = 10;
             r.roi_size.x = 4;
         },
         {event(19, 0, 0), event(20, 0, 0), event(21, 0, 0), event(23, 0, 0), event(27, 0, 0), event(28, 0, 0)},
         {{0, 2}, {1, 1}, {3, 1}}},
        {"window of size 0 counts nothing",
         ZK_PIPE_DLD_IMAGE_XY,
         [](auto& r) { r.roi_size.t = 0; },
         {event(0, 0, 0), event(1, 1, 5)},
         {}},
        {"window of all times counts negative times too",
         ZK_PIPE_DLD_IMAGE_XY,
         [](auto& r) { r.roi_size.t = kAll; },
         {event(0, 0, 0), event(0, 0, -2), event(0, 0, 1LL << 40)},
         {{0, 3}}},
        {"time window with offset",
         ZK_PIPE_DLD_IMAGE_XY,
         [](auto& r) {
             // The window is half open: it holds times 10 to 14, so 9 and 15 are dropped. The two
             // that remain share cell 0, because time only selects in an x-y image.
             r.roi_offset.t = 10;
             r.roi_size.t = 5;
         },
         {event(0, 0, 9), event(0, 0, 10), event(0, 0, 14), event(0, 0, 15)},
         {{0, 2}}},
        {"x-t folds with a period of 10 bins",
         ZK_PIPE_DLD_IMAGE_XT,
         [](auto& r) {
             // The modulo counts in 1/32 of a time bin, so 320 is a period of 10 bins. Time 25
             // folds to 5 and joins the event at 5 in cell 0 + 5 * 4 = 20.
             r.modulo = 320;
             r.roi_size.t = 10;
         },
         {event(0, 0, 25), event(0, 0, 5), event(1, 0, 9)},
         {{0 + 5 * 4, 2}, {1 + 9 * 4, 1}}},
        {"folding by 1.5 bins",
         ZK_PIPE_DLD_IMAGE_XT,
         [](auto& r) {
             // The fold works in 1/32 bins and drops the fraction afterwards. Time 2 is 64, leaves
             // 16 and becomes bin 0; time 3 is 96 and leaves 0; time 1 is 32, below 48, and stays
             // in bin 1, which is cell 4.
             r.modulo = 48;
             r.roi_size.t = 10;
         },
         {event(0, 0, 2), event(0, 0, 3), event(0, 0, 1)},
         {{0, 2}, {4, 1}}},
        {"x-t keeps the low 32 bits of the modulo",
         ZK_PIPE_DLD_IMAGE_XT,
         [](auto& r) {
             // Cut to 32 bits, this modulo is 320 again, so time 25 folds to 5 as with a period of
             // 10 bins.
             r.modulo = (1ULL << 32) + 320;
             r.roi_size.t = 10;
         },
         {event(0, 0, 25)},
         {{0 + 5 * 4, 1}}},
        {"x-y keeps the whole modulo",
         ZK_PIPE_DLD_IMAGE_XY,
         [](auto& r) {
             // The full period is 2^27 + 10 bins, so time 25 stays 25 and 2^27 + 35 folds to 25 as
             // well. Cut to 320, both would miss the window, since 25 would become 5.
             r.modulo = (1ULL << 32) + 320;
             r.roi_offset.t = 25;
             r.roi_size.t = 1;
         },
         {event(0, 0, 25), event(0, 0, (1LL << 27) + 10 + 25)},
         {{0, 2}}},
        {"x-t: y is the window",
         ZK_PIPE_DLD_IMAGE_XT,
         [](auto& r) {
             // Only y 2 passes, and it leaves no trace in the cell: (1, 2, 2) goes to 1 + 2 * 4 =
             // 9 and (3, 2, 0) to 3.
             r.roi_offset.y = 2;
             r.roi_size.y = 1;
             r.roi_size.t = 3;
         },
         {event(1, 2, 2), event(1, 3, 2), event(1, 1, 2), event(3, 2, 0)},
         {{1 + 2 * 4, 1}, {3, 1}}},
        {"y-t: x is the window, y the row position",
         ZK_PIPE_DLD_IMAGE_YT,
         [](auto& r) {
             // With x as the selector only x 0 passes. Event (0, 2, 1) lands in 2 + 1 * 4 = 6 and
             // (0, 3, 2) in 3 + 2 * 4 = 11.
             r.roi_size.x = 1;
             r.roi_size.t = 3;
         },
         {event(0, 2, 1), event(1, 2, 1), event(0, 3, 2)},
         {{2 + 1 * 4, 1}, {3 + 2 * 4, 1}}},
        {"time binning",
         ZK_PIPE_DLD_IMAGE_XT,
         [](auto& r) {
             // Times 0 and 9 share bin 0, 10 opens bin 1 in cell 4, 29 is in bin 2 in cell 8, and
             // 30 would be bin 3, past the three bins of the window.
             r.binning.t = 10;
             r.roi_size.t = 3;
         },
         {event(0, 0, 0), event(0, 0, 9), event(0, 0, 10), event(0, 0, 29), event(0, 0, 30)},
         {{0, 2}, {4, 1}, {8, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U32, 4, 4, 1);
        c.set(r);
        const int32_t id = list.open_pipe(c.type, &r);
        ASSERT_GE(id, 0);
        // Time only selects in an x-y image, so its size stays out of that count. In the other two
        // kinds it is the row axis, and the unused position axis is left out instead.
        const size_t cells = c.type == ZK_PIPE_DLD_IMAGE_XY
                                 ? r.roi_size.x * r.roi_size.y
                                 : (c.type == ZK_PIPE_DLD_IMAGE_XT ? r.roi_size.x : r.roi_size.y) * r.roi_size.t;
        expect_cells(measure<uint32_t>(list, id, cells, events(c.events)), cells, c.expected);
    }
}

// Five pipes of different depth share one stream of events. After 256 hits on one cell the uint8
// count has wrapped to 0, while uint16 and wider cells and both real types hold 256.
TEST(ImagePipes, cells_of_every_type_count_and_integers_wrap) {
    ScratchCurrentDirectory scratch; // no cal_i.tif: every event counts 1
    for (int32_t type : {ZK_PIPE_DLD_IMAGE_XY, ZK_PIPE_DLD_IMAGE_XT, ZK_PIPE_DLD_IMAGE_YT, ZK_PIPE_DLD_IMAGE_3D}) {
        SCOPED_TRACE(type);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U8, 2, 2, 2);
        const int32_t u8 = list.open_pipe(type, &r);
        // The one record is changed between openings, so each pipe must keep the depth it was
        // opened with.
        r.depth = ZK_DEPTH_U16;
        const int32_t u16 = list.open_pipe(type, &r);
        r.depth = ZK_DEPTH_U64;
        const int32_t u64 = list.open_pipe(type, &r);
        r.depth = ZK_DEPTH_F32;
        const int32_t f32 = list.open_pipe(type, &r);
        r.depth = ZK_DEPTH_F64;
        const int32_t f64 = list.open_pipe(type, &r);
        list.start_of_measurement();
        for (int i = 0; i < 256; ++i) list.put_dld_event(event(0, 0, 0));
        list.put_dld_event(event(1, 1, 1));
        list.end_of_measurement();
        void* b = nullptr;
        ASSERT_EQ(list.read_pipe(u8, &b, 0), 0);
        EXPECT_EQ(static_cast<uint8_t*>(b)[0], 0);
        ASSERT_EQ(list.read_pipe(u16, &b, 0), 0);
        EXPECT_EQ(static_cast<uint16_t*>(b)[0], 256);
        ASSERT_EQ(list.read_pipe(u64, &b, 0), 0);
        EXPECT_EQ(static_cast<uint64_t*>(b)[0], 256u);
        ASSERT_EQ(list.read_pipe(f32, &b, 0), 0);
        EXPECT_EQ(static_cast<float*>(b)[0], 256.0f);
        ASSERT_EQ(list.read_pipe(f64, &b, 0), 0);
        EXPECT_EQ(static_cast<double*>(b)[0], 256.0);
        // The cell of the last event: (1, 1) of x-y, (1, t 1) of x-t and
        // y-t, (1, 1, 1) of the cube.
        EXPECT_EQ(static_cast<double*>(b)[type == ZK_PIPE_DLD_IMAGE_3D ? 7 : 3], 1.0);
    }
}

TEST(ImagePipes, creation_refuses_records_it_cannot_serve) {
    struct Case {
        const char* name;
        int32_t type;
        std::function<void(zk_pipe_dld_image_params_t&)> set;
        // -7 stands for sizes that overflow and for cell types the pipe does not offer, -41 for
        // binning values it cannot use.
        int code;
    };
    const Case cases[] = {
        {"x-y cells beyond 32 bits", ZK_PIPE_DLD_IMAGE_XY,
         [](auto& r) {
             // 65536 x 65536 is 2^32, one more than an unsigned 32-bit count can hold.
             r.roi_size = {65536, 65536, 1};
         },
         -7},
        {"x-t cells beyond 64 bits", ZK_PIPE_DLD_IMAGE_XT,
         [](auto& r) {
             // About 2^32 columns times 2^40 time bins is about 2^72 cells, so the count itself no
             // longer fits 64 bits.
             r.roi_size = {0xFFFFFFFFu, 1, 1ULL << 40};
         },
         -7},
        {"y-t bytes beyond 64 bits", ZK_PIPE_DLD_IMAGE_YT,
         [](auto& r) {
             // Here the cell count does fit: 2^31 x 2^32 is 2^63. The 8 bytes per cell of the
             // uint64 record take the size to 2^66, so this case depends on the depth chosen
             // below.
             r.roi_size = {1, 1u << 31, 1ULL << 32};
         },
         -7},
        {"cube plane beyond 32 bits", ZK_PIPE_DLD_IMAGE_3D,
         [](auto& r) {
             r.roi_size = {65536, 65536, 1};
         },
         -7},
        {"cube beyond 64 bits", ZK_PIPE_DLD_IMAGE_3D,
         [](auto& r) {
             // 65535 x 65535 is 4294836225 and still fits 32 bits, so the plane passes and the
             // 2^40 time bins cause the overflow.
             r.roi_size = {65535, 65535, 1ULL << 40};
         },
         -7},
        {"x-y divisor 0", ZK_PIPE_DLD_IMAGE_XY, [](auto& r) { r.binning.y = 0; }, -41},
        {"x-t divisor 0", ZK_PIPE_DLD_IMAGE_XT, [](auto& r) { r.binning.t = 0; }, -41},
        {"cube binning 3", ZK_PIPE_DLD_IMAGE_3D, [](auto& r) { r.binning.x = 3; }, -41},
        {"sum histogram binning x 3", ZK_PIPE_DLD_SUM_HISTO, [](auto& r) { r.binning.x = 3; }, -41},
        {"sum histogram of floats", ZK_PIPE_DLD_SUM_HISTO, [](auto& r) { r.depth = ZK_DEPTH_F32; }, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        // The uint64 depth is part of the cases: the y-t byte overflow needs 8-byte cells.
        auto r = image_record(ZK_DEPTH_U64, 4, 4, 4);
        c.set(r);
        EXPECT_EQ(code_of([&] { list.open_pipe(c.type, &r); }), c.code);
        // A refused pipe must not stay in the list half made, or it would be fed with events
        // later.
        EXPECT_EQ(list.active_pipe_count(), 0u);
        // The id went back to the pool.
        auto ok = image_record(ZK_DEPTH_U8, 1, 1, 1);
        EXPECT_EQ(list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &ok), 0);
    }
}

TEST(ThreeDPipe, binning_becomes_shifts_or_is_refused_with_its_message) {
    struct Case {
        zk3du_t binning;
        const char* message; // null: accepted
    };
    // Accepted values are powers of two, each axis for itself. {3, 0, 1} is wrong in both x and y,
    // and its message differs from that of {3, 1, 1}: the test for 0 comes before the test of x
    // for a power of two.
    const Case cases[] = {
        {{1, 1, 1}, nullptr},
        {{4, 2, 1024}, nullptr},
        {{3, 1, 1}, "udps/DataPipe[106]: Wrong binnig"},
        {{3, 0, 1}, "udps/DataPipe[101]: Wrong binnig"},
        {{1, 6, 1}, "udps/DataPipe[115]: Wrong binnig"},
        {{1, 1, 6}, "udps/DataPipe[124]: Wrong binnig"},
    };
    for (const Case& c : cases) {
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U32, 2, 2, 2);
        r.binning = c.binning;
        try {
            EXPECT_GE(list.open_pipe(ZK_PIPE_DLD_IMAGE_3D, &r), 0);
            // Reached only if nothing was thrown, so a case that lists a message fails here when
            // the binning is accepted.
            EXPECT_EQ(c.message, nullptr);
        } catch (const Exception& e) {
            ASSERT_NE(c.message, nullptr);
            EXPECT_EQ(e.code(), -41);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A cube cell is x + y * 4 + t * 12 for this 4 x 3 x 2 region, so time planes follow one another.
// Event (1, 2, 1) is 1 + 8 + 12 = 21 and the weighted one at (3, 2, 1) is 3 + 8 + 12 = 23.
TEST(ThreeDPipe, events_weights_and_scaling_land_in_their_cells) {
    ScratchCurrentDirectory scratch;
    struct Case {
        const char* name;
        std::function<void(zk_pipe_dld_image_params_t&)> set;
        Feed feed;
        std::map<size_t, double> expected;
    };
    // In the sign case the time 2^31 has its top bit set in 32 bits and reads as -2^31. Widened to
    // 64 bits it equals the offset 2^64 - 2^31, so the difference is 0 and the weight lands in the
    // first plane.
    const Case cases[] = {
        {"cell (1, 2, 1) of a 4 x 3 x 2 cube", [](auto&) {}, events({event(1, 2, 1)}), {{21, 1}}},
        {"shift x 2, offset x 5",
         [](auto& r) {
             // Binning 4 is a shift by 2. Raw x 20 and 23 give 5, which is column 0, 24 gives 6
             // and column 1, and 19 gives 4, below the offset.
             r.binning.x = 4;
             r.roi_offset.x = 5;
         },
         events({event(19, 0, 0), event(20, 0, 0), event(23, 0, 0), event(24, 0, 0)}),
         {{0, 2}, {1, 1}}},
        {"time folding and shift",
         [](auto& r) {
             // Folding comes before binning: time 14 folds to 4 and then becomes bin 1, the plane
             // at cell 12. Time 3 stays 3 and becomes bin 0.
             r.modulo = 320;
             r.binning.t = 4;
         },
         events({event(0, 0, 14), event(0, 0, 3)}),
         {{12, 1}, {0, 1}}},
        {"channel filter", [](auto& r) { r.channel = 2; }, events({event(0, 0, 0, 1), event(0, 0, 0, 2)}), {{0, 1}}},
        {"weighted event",
         [](auto&) {},
         [](BufferPipeList& l) { l.put_weighted_event(weighted(3, 2, 1, 7)); },
         {{23, 7}}},
        {"weighted event time widens with its sign",
         [](auto& r) { r.roi_offset.t = 0ULL - (1ULL << 31); },
         [](BufferPipeList& l) { l.put_weighted_event(weighted(0, 0, 1LL << 31, 7)); },
         {{0, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U32, 4, 3, 2);
        c.set(r);
        const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_3D, &r);
        ASSERT_GE(id, 0);
        // 24 is 4 x 3 x 2. The cases may change offsets, binning and filters, but not the region
        // sizes.
        expect_cells(measure<uint32_t>(list, id, 24, c.feed), 24, c.expected);
    }
}

TEST(ThreeDPipe, scaling_rounds_integer_cells_and_keeps_real_products) {
    ScratchCurrentDirectory scratch;
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto r = image_record(ZK_DEPTH_U16, 2, 1, 2);
    const int32_t u16 = list.open_pipe(ZK_PIPE_DLD_IMAGE_3D, &r);
    r.depth = ZK_DEPTH_F32;
    const int32_t f32 = list.open_pipe(ZK_PIPE_DLD_IMAGE_3D, &r);
    r.depth = ZK_DEPTH_U8;
    const int32_t u8 = list.open_pipe(ZK_PIPE_DLD_IMAGE_3D, &r);
    list.start_of_measurement();
    // Three events in each of the two time planes of pixel (0, 0), so that scaling can be seen to
    // reach both, in cells 0 and 2.
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 3; ++i) list.put_dld_event(event(0, 0, t));
    // Goes to pixel (1, 0), which scale_pixel leaves alone, so the uint8 pipe shows the bare
    // wrapped weight in cell 1.
    list.put_weighted_event(weighted(1, 0, 0, 300));
    // Scaling acts on what is in the cells at that moment, so it has to follow the events. It
    // names only x and y and thus covers the pixel at all times.
    list.scale_pixel(0, 0, 0.5);
    list.end_of_measurement();
    void* b = nullptr;
    ASSERT_EQ(list.read_pipe(u16, &b, 0), 0);
    EXPECT_EQ(static_cast<uint16_t*>(b)[0], 2); // 3 × 0.5 + 0.5
    EXPECT_EQ(static_cast<uint16_t*>(b)[2], 2); // the whole time column
    ASSERT_EQ(list.read_pipe(f32, &b, 0), 0);
    EXPECT_EQ(static_cast<float*>(b)[0], 1.5f); // no rounding term in real cells
    EXPECT_EQ(static_cast<float*>(b)[2], 1.5f);
    ASSERT_EQ(list.read_pipe(u8, &b, 0), 0);
    EXPECT_EQ(static_cast<uint8_t*>(b)[1], 44); // weight 300 modulo 256
}

TEST(SumHistoPipe, counts_event_times_inside_the_window_and_time_weights) {
    struct Case {
        const char* name;
        std::function<void(zk_pipe_dld_image_params_t&)> set;
        Feed feed;
        std::map<size_t, double> expected;
    };
    // The x window applies to events but not to time weights: in the first case x 2 is outside a
    // window of size 2. A time weight of 0x80000000 widens to a negative time, which is far beyond
    // the 4096 cells, and is dropped.
    const Case cases[] = {
        {"outside the x window is not counted",
         [](auto& r) { r.roi_size.x = 2; },
         events({event(1, 0, 5), event(2, 0, 5)}),
         {{5, 1}}},
        {"time shift and offset",
         [](auto& r) {
             // Binning 2 comes first, then the offset: time 2 becomes 1 and cell 0, time 5 becomes
             // 2 and cell 1, and time 1 becomes 0, which is below the offset.
             r.binning.t = 2;
             r.roi_offset.t = 1;
         },
         events({event(0, 0, 1), event(0, 0, 2), event(0, 0, 5)}),
         {{0, 1}, {1, 1}}},
        {"time weight regardless of channel and window",
         [](auto& r) {
             // An event would need channel 3 and could never pass an x window of size 0, yet the
             // time weight still counts.
             r.channel = 3;
             r.roi_size.x = 0;
         },
         [](BufferPipeList& l) { l.put_time_weight(2000, 9); },
         {{2000, 9}}},
        {"time weight with bit 31 widens and is dropped",
         [](auto&) {},
         [](BufferPipeList& l) { l.put_time_weight(0x80000000u, 9); },
         {}},
        // The 32-bit time is shifted with its sign before it is widened:
        // -8, -3 and -16 binned by 4 are -2, -1 and -4.
        {"negative time weights are binned with their sign",
         [](auto& r) {
             // The offset is 2^64 - 4, that is -4. The binned times -2, -1 and -4 then become
             // cells 2, 3 and 0.
             r.binning.t = 4;
             r.roi_offset.t = kAll - 3;
         },
         [](BufferPipeList& l) {
             l.put_time_weight(static_cast<uint32_t>(-8), 9);
             l.put_time_weight(static_cast<uint32_t>(-3), 5);
             l.put_time_weight(static_cast<uint32_t>(-16), 7);
         },
         {{0, 7}, {2, 9}, {3, 5}}},
        {"a time binning wider than 32 bits leaves only the sign",
         [](auto& r) {
             // Shifting a 32-bit time by 40 leaves -1 for a negative time and 0 for any other.
             // With an offset of -1 these are cells 0 and 1.
             r.binning.t = uint64_t{1} << 40;
             r.roi_offset.t = kAll;
         },
         [](BufferPipeList& l) {
             l.put_time_weight(static_cast<uint32_t>(-5), 3);
             l.put_time_weight(5, 4);
         },
         {{0, 3}, {1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U32, 8, 8, 4096);
        c.set(r);
        const int32_t id = list.open_pipe(ZK_PIPE_DLD_SUM_HISTO, &r);
        ASSERT_GE(id, 0);
        expect_cells(measure<uint32_t>(list, id, 4096, c.feed), 4096, c.expected);
    }
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto r = image_record(ZK_DEPTH_U8, 1, 1, 1);
    const int32_t id = list.open_pipe(ZK_PIPE_DLD_SUM_HISTO, &r);
    // One uint8 cell takes 256 events and wraps round to 0.
    EXPECT_EQ(measure<uint8_t>(list, id, 1, repeat(event(0, 0, 0), 256))[0], 0);
}

TEST(XYImagePixels, pixel_values_scaling_and_weights_convert_per_cell_type) {
    ScratchCurrentDirectory scratch;
    struct Case {
        const char* name;
        int32_t depth;
        Feed feed;
        double expected; // cell (0, 0)
    };
    // The closure copies both numbers, since it runs after scale_of has returned. The pixel is set
    // before it is scaled, so the product starts from a known value.
    const auto scale_of = [](uint32_t start, double factor) {
        return Feed([=](BufferPipeList& l) {
            l.set_pixel(0, 0, start);
            l.scale_pixel(0, 0, factor);
        });
    };
    // Integer cells keep the low bits of a set value: 300 - 256 = 44 and 70000 - 65536 = 4464.
    // Scaling adds 0.5 and drops the fraction, so 3 x 0.4 = 1.2 becomes 1.7 and then 1. A huge
    // product is first limited to the largest 64-bit value, whose low byte is 255. A float cannot
    // hold 16777217, which is 2^24 + 1, and rounds to 16777216.
    const Case cases[] = {
        {"set 300 into uint8", ZK_DEPTH_U8, [](BufferPipeList& l) { l.set_pixel(0, 0, 300); }, 44},
        {"set 70000 into uint16", ZK_DEPTH_U16, [](BufferPipeList& l) { l.set_pixel(0, 0, 70000); }, 4464},
        {"set into float", ZK_DEPTH_F32, [](BufferPipeList& l) { l.set_pixel(0, 0, 16777217); }, 16777216},
        {"3 × 0.5 rounds to 2", ZK_DEPTH_U8, scale_of(3, 0.5), 2},
        {"3 × 0.4 rounds to 1", ZK_DEPTH_U8, scale_of(3, 0.4), 1},
        {"uint32 rounds too", ZK_DEPTH_U32, scale_of(5, 0.5), 3},
        {"double 1 × 1 stays 1", ZK_DEPTH_F64, scale_of(1, 1.0), 1.0},
        {"float 3 × 0.5 is 1.5", ZK_DEPTH_F32, scale_of(3, 0.5), 1.5},
        {"huge product saturates the intermediate", ZK_DEPTH_U8, scale_of(3, 1e300), 255},
        {"huge product into uint64 saturates", ZK_DEPTH_U64, scale_of(3, 1e300), 18446744073709551615.0},
        {"negative product into uint64 is 0", ZK_DEPTH_U64, scale_of(3, -1e300), 0},
        {"not a number gives 0", ZK_DEPTH_U32, scale_of(3, std::nan("")), 0},
        {"weight 300 onto 250 wraps", ZK_DEPTH_U8,
         [](BufferPipeList& l) {
             // 250 + 300 is 550, and 550 - 2 * 256 leaves 38.
             l.set_pixel(0, 0, 250);
             l.put_weighted_event(weighted(0, 0, 0, 300));
         },
         38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(c.depth, 2, 2, 1);
        const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
        ASSERT_GE(id, 0);
        list.start_of_measurement();
        c.feed(list);
        list.end_of_measurement();
        void* b = nullptr;
        ASSERT_EQ(list.read_pipe(id, &b, 0), 0);
        double cell = 0;
        switch (c.depth) {
        case ZK_DEPTH_U8: cell = static_cast<uint8_t*>(b)[0]; break;
        case ZK_DEPTH_U16: cell = static_cast<uint16_t*>(b)[0]; break;
        case ZK_DEPTH_U32: cell = static_cast<uint32_t*>(b)[0]; break;
        // The saturated 2^64 - 1 rounds to 2^64 as a double, and so does the expected literal;
        // values that close to the top are not told apart.
        case ZK_DEPTH_U64: cell = static_cast<double>(static_cast<uint64_t*>(b)[0]); break;
        case ZK_DEPTH_F32: cell = static_cast<float*>(b)[0]; break;
        default: cell = static_cast<double*>(b)[0]; break;
        }
        EXPECT_EQ(cell, c.expected);
    }
}

// The region covers x 1 and 2 and y 0 and 1. The one call inside it, at (2, 1), goes to column 1
// of row 1, which is cell 1 + 1 * 2 = 3.
TEST(XYImagePixels, pixel_operations_outside_the_region_change_nothing) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto r = image_record(ZK_DEPTH_U32, 2, 2, 1);
    r.roi_offset.x = 1;
    // Channel 5 filters events only; set_pixel carries no channel and must still work.
    r.channel = 5;
    const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
    const auto cells = measure<uint32_t>(list, id, 4, [](BufferPipeList& l) {
        // The three calls miss in turn below the x offset, past the last column and past the last
        // row.
        l.set_pixel(0, 0, 9);
        l.set_pixel(3, 0, 9);
        l.set_pixel(1, 2, 9);
        l.set_pixel(2, 1, 7); // inside, whatever the channel
        l.scale_pixel(0, 0, 3.0);
        l.put_weighted_event(weighted(1, 0, 1, 4)); // outside the time window
    });
    expect_cells(cells, 4, {{3, 7}});
}

// Camera frames: each pixel a weighted event at the frame's number.
TEST(XYImageFrames, frame_pixels_are_binned_over_the_pixel_and_frame_window) {
    struct Case {
        const char* name;
        std::function<void(zk_pipe_dld_image_params_t&)> set;
        std::vector<uint32_t> frames;
        // Must agree with the region that `set` gives, because this product is the number of cells
        // read back.
        uint32_t cells_x, cells_y;
        std::map<size_t, double> expected;
    };
    const Case cases[] = {
        {"binning 2 x 2 of a 100 x 100 frame",
         [](auto& r) {
             // 100 pixels binned by 2 fill 50 of the 64 columns and rows, so the rest of the image
             // must stay 0.
             r.binning.x = r.binning.y = 2;
             r.roi_size = {64, 64, kAll};
         },
         {0},
         64,
         64,
         {}},
        {"frames 2, 3 and 4 of the window",
         [](auto& r) {
             // A region of one cell takes only pixel (0, 0), of value 1, from each frame. The
             // result therefore counts the frames in the window, and frames 1 and 5 fall outside
             // it.
             r.roi_offset.t = 2;
             r.roi_size = {1, 1, 3};
         },
         {1, 2, 3, 4, 5},
         1,
         1,
         {{0, 3}}},
        {"the all-times window takes every frame",
         [](auto& r) {
             r.roi_size = {1, 1, kAll};
         },
         {0, 7, 100000},
         1,
         1,
         {{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U32, 1, 1, 1);
        c.set(r);
        const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
        const size_t count = size_t{c.cells_x} * c.cells_y;
        const auto cells = measure<uint32_t>(list, id, count, [&](BufferPipeList& l) {
            for (uint32_t n : c.frames) l.put_camera_frame(frame_8bit(n, 100, 100, 1));
        });
        // An empty map marks the case whose 2500 filled cells are computed here instead of being
        // listed.
        if (c.expected.empty()) {
            // Every cell of columns and rows 0 to 49 holds four pixels.
            std::map<size_t, double> full;
            for (size_t y = 0; y < 50; ++y)
                for (size_t x = 0; x < 50; ++x) full[x + y * 64] = 4;
            expect_cells(cells, count, full);
        } else {
            expect_cells(cells, count, c.expected);
        }
    }
}

TEST(XYImageFrames, sixteen_bit_pixels_weigh_their_value_and_frames_without_pixels_add_nothing) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto r = image_record(ZK_DEPTH_U32, 2, 1, kAll);
    const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
    const auto cells = measure<uint32_t>(list, id, 2, [](BufferPipeList& l) {
        auto frame = udps::CameraFrame::allocate(2, 1, 1);
        // 60000 would turn negative in a signed 16-bit type, so it shows that pixels are read as
        // unsigned.
        const uint16_t pixels[2] = {1000, 60000};
        std::memcpy(frame->pixels(), pixels, sizeof pixels);
        l.put_camera_frame(frame);
        // This frame has a header but no pixel block, and the image has to pass over it.
        l.put_camera_frame(udps::CameraFrame::allocate_header_only(2, 1, 1));
        // A frame whose header promises more pixels than its block holds.
        auto short_frame = udps::CameraFrame::allocate(2, 1, 0);
        // allocate made room for 2 pixels; the changed width now speaks of 1000. The frame must
        // add nothing at all, not even the pixels that are there.
        short_frame->header().width = 1000;
        l.put_camera_frame(short_frame);
    });
    expect_cells(cells, 2, {{0, 1000}, {1, 60000}});
}

// Blobs: events at their upscaled positions with the last frame's number.
TEST(XYImageBlobs, blobs_are_upscaled_and_binned_as_events) {
    struct Blob {
        float x, y;
    };
    struct Case {
        const char* name;
        std::vector<Blob> blobs;
        uint32_t shift;
        std::map<size_t, double> expected; // 64 x 16 image
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A shift of 2 multiplies by 4 before the fraction is dropped: 10.75 becomes 43 and 3.5
    // becomes 14, whereas dropping it first would give 40 and 12. Shift 33 acts as 1, so (5, 1)
    // becomes (10, 2). In the last case only (2, 2) can be placed.
    const Case cases[] = {
        {"(10.75, 3.5) with shift 2 is (43, 14)", {{10.75f, 3.5f}}, 2, {{43 + 14 * 64, 1}}},
        {"shift taken modulo 32", {{5.0f, 1.0f}}, 33, {{10 + 2 * 64, 1}}},
        {"not a number, infinite or huge positions are dropped",
         {{std::nanf(""), 1}, {1, inf}, {-inf, 1}, {1e30f, 1}, {1, -1e30f}, {2, 2}},
         0,
         {{2 + 2 * 64, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U32, 64, 16, kAll);
        const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
        const auto cells = measure<uint32_t>(list, id, 64 * 16, [&](BufferPipeList& l) {
            // One block carries all blobs of the case, so a position that is dropped must not end
            // the handling of those after it.
            auto block = udps::BlobBlock::allocate(static_cast<uint32_t>(c.blobs.size()));
            for (size_t i = 0; i < c.blobs.size(); ++i)
                block->set(static_cast<uint32_t>(i), c.blobs[i].x, c.blobs[i].y);
            l.put_camera_blobs(block, c.shift);
        });
        expect_cells(cells, 64 * 16, c.expected);
    }
}

// The window holds time 7 alone, so a blob counts only if the frame before it carried that number.
TEST(XYImageBlobs, blobs_take_the_last_frame_number_as_their_time) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto r = image_record(ZK_DEPTH_U32, 4, 1, 1);
    r.roi_offset.t = 7;
    const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
    const auto cells = measure<uint32_t>(list, id, 4, [](BufferPipeList& l) {
        auto blob_at = [](float x) {
            auto block = udps::BlobBlock::allocate(1);
            block->set(0, x, 0);
            return block;
        };
        l.put_camera_blobs(blob_at(0), 0); // frame 0: outside the window
        // Frames with a header only suffice here: they bring their number but no pixels, so any
        // count in the image comes from a blob.
        l.put_camera_frame(udps::CameraFrame::allocate_header_only(4, 1, 0));
        auto seven = udps::CameraFrame::allocate_header_only(4, 1, 0);
        seven->header().frame_index = 7;
        l.put_camera_frame(seven);
        l.put_camera_blobs(blob_at(1), 0);
        // An empty block is valid input and adds nothing.
        l.put_camera_blobs(udps::BlobBlock::allocate(0), 0);
    });
    expect_cells(cells, 4, {{1, 1}});
}

// The image source of type 11 picks the inputs; channel 3 still takes pixels.
TEST(ExtendedXYImage, the_image_source_and_channel_pick_the_inputs) {
    // Each kind of input has a column of its own and adds its own amount, so the four cells show
    // which inputs got through.
    struct Case {
        const char* name;
        int32_t source;
        int32_t channel;
        std::map<size_t, double> expected; // cells: 0 event, 1 blob, 2 weighted event, 3 frame pixel
    };
    const Case cases[] = {
        {"events only", ZK_IMAGE_SOURCE_EVENTS, -1, {{0, 1}, {1, 1}}},
        {"pixels only", ZK_IMAGE_SOURCE_PIXELS, -1, {{2, 5}, {3, 9}}},
        {"both", ZK_IMAGE_SOURCE_BOTH, -1, {{0, 1}, {1, 1}, {2, 5}, {3, 9}}},
        {"any other source is both", -1, -1, {{0, 1}, {1, 1}, {2, 5}, {3, 9}}},
        {"channel 3 counts no blob", ZK_IMAGE_SOURCE_BOTH, 3, {{2, 5}, {3, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        zk_pipe_image_source_t source{};
        source.source = c.source;
        // This type wraps the usual image record and points to a separate block for the source,
        // which has to be there when the pipe is opened.
        zk_pipe_dld_image_xy_ext_params_t ext{};
        ext.image = image_record(ZK_DEPTH_U16, 4, 1, 100);
        ext.image.channel = c.channel;
        ext.source = &source;
        const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY_EXT, &ext);
        ASSERT_GE(id, 0);
        const auto cells = measure<uint16_t>(list, id, 4, [](BufferPipeList& l) {
            // The event is of channel 0, so the filter for channel 3 drops it, while weighted
            // events and frame pixels pass.
            l.put_dld_event(event(0, 0, 50, 0));
            // All pixels start at 0 and add nothing, which leaves the first three cells to the
            // other inputs.
            auto frame = frame_8bit(50, 4, 1, 0);
            static_cast<uint8_t*>(frame->pixels())[3] = 9;
            l.put_camera_frame(frame);
            auto block = udps::BlobBlock::allocate(1);
            block->set(0, 1, 0);
            l.put_camera_blobs(block, 0);
            l.put_weighted_event(weighted(2, 0, 50, 5));
        });
        expect_cells(cells, 4, c.expected);
    }
}

// The two refusals take different routes: a wrong version comes back as a negative return value,
// while a null source is thrown as an Exception. Neither may leave a pipe behind.
TEST(ExtendedXYImage, a_source_block_of_another_version_or_none_is_refused) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    zk_pipe_image_source_t source{};
    // A block left as source{} has the version the pipe accepts, as the other tests of this type
    // rely on.
    source.version = 1;
    zk_pipe_dld_image_xy_ext_params_t ext{};
    ext.image = image_record(ZK_DEPTH_U8, 1, 1, 1);
    ext.source = &source;
    EXPECT_EQ(list.open_pipe(ZK_PIPE_DLD_IMAGE_XY_EXT, &ext), -9000);
    ext.source = nullptr;
    EXPECT_EQ(code_of([&] { list.open_pipe(ZK_PIPE_DLD_IMAGE_XY_EXT, &ext); }), -7);
    EXPECT_EQ(list.active_pipe_count(), 0u);
}

// With cal_i.tif a float file of factors 1 / pixel (not normalised): pixel
// 0.4 is factor 2.5, 0.5 factor 2, 0 factor 0 (integer cells then add 1).
TEST(CalibratedImages, events_add_the_calibration_factor_of_their_raw_position) {
    ScratchCurrentDirectory scratch;
    // Written before the list is created, since a list does not notice a file that turns up later.
    write_tiff("cal_i.tif", 3, 1, {0.4, 0.5, 0}, SAMPLEFORMAT_IEEEFP, 32);
    constexpr int kEvents = 10000;
    // The four positions are fed in turn, so each of the four cells gets exactly kEvents events.
    const Feed feed = [](BufferPipeList& l) {
        for (int i = 0; i < kEvents; ++i) {
            l.put_dld_event(event(0, 0, 0));
            l.put_dld_event(event(1, 0, 0));
            l.put_dld_event(event(2, 0, 0));
            l.put_dld_event(event(3, 0, 0)); // beyond the calibration image
        }
    };
    for (int32_t type : {ZK_PIPE_DLD_IMAGE_XY, ZK_PIPE_DLD_IMAGE_3D}) {
        SCOPED_TRACE(type);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto r = image_record(ZK_DEPTH_U32, 4, 1, 1);
        const int32_t u32 = list.open_pipe(type, &r);
        r.depth = ZK_DEPTH_F64;
        const int32_t f64 = list.open_pipe(type, &r);
        list.start_of_measurement();
        feed(list);
        list.end_of_measurement();
        void* b = nullptr;
        ASSERT_EQ(list.read_pipe(u32, &b, 0), 0);
        const auto* u = static_cast<const uint32_t*>(b);
        // 2 or 3 per event, 3 in half of the cases.
        EXPECT_GT(u[0], 2.45 * kEvents);
        // If the steps of 2 and 3 are independent and equally likely, the sum spreads by
        // sqrt(10000 x 0.25) = 50 around 25000. The limits of 24500 and 25500 then lie ten times
        // that away, so chance will hardly break the test.
        EXPECT_LT(u[0], 2.55 * kEvents);
        EXPECT_EQ(u[1], 2u * kEvents);
        EXPECT_EQ(u[2], 1u * kEvents);
        // x 3 has a column in the image but no pixel in the 3 x 1 calibration file, and such
        // events count 1.
        EXPECT_EQ(u[3], 1u * kEvents);
        ASSERT_EQ(list.read_pipe(f64, &b, 0), 0);
        const auto* d = static_cast<const double*>(b);
        // The file stores 0.4 as a 32-bit float, about 0.400000006. Its reciprocal taken 10000
        // times may fall about 0.0004 short of 25000, hence the tolerance; 0.5 is exact and needs
        // none.
        EXPECT_NEAR(d[0], 2.5 * kEvents, 1e-3);
        EXPECT_DOUBLE_EQ(d[1], 2.0 * kEvents);
        // In real cells, too, a calibration pixel of 0 makes an event count 1.
        EXPECT_DOUBLE_EQ(d[2], 1.0 * kEvents);
        EXPECT_DOUBLE_EQ(d[3], 1.0 * kEvents);
    }
}

TEST(CalibratedImages, x_t_images_look_up_both_raw_coordinates_and_type_11_stays_plain) {
    ScratchCurrentDirectory scratch;
    write_tiff("cal_i.tif", 2, 2, {0.5, 0.5, 0.5, 0.25}, SAMPLEFORMAT_IEEEFP, 32);
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto r = image_record(ZK_DEPTH_F32, 2, 1, 1);
    // Eight values of y let the event at y 5 through the window, although the calibration image
    // has only two rows.
    r.roi_size.y = 8; // y only selects in x-t images
    const int32_t xt = list.open_pipe(ZK_PIPE_DLD_IMAGE_XT, &r);
    zk_pipe_image_source_t source{};
    source.source = ZK_IMAGE_SOURCE_BOTH;
    zk_pipe_dld_image_xy_ext_params_t ext{};
    ext.image = image_record(ZK_DEPTH_U32, 2, 2, 1);
    ext.source = &source;
    const int32_t plain = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY_EXT, &ext);
    list.start_of_measurement();
    // Pixel (1, 1) of the file is 0.25, so the x-t cell of x 1 grows by 4. The other factors are
    // 2, which would show a lookup that ignored y.
    list.put_dld_event(event(1, 1, 0)); // factor 4
    list.put_dld_event(event(0, 5, 0)); // y beyond the image: 1
    list.end_of_measurement();
    void* b = nullptr;
    ASSERT_EQ(list.read_pipe(xt, &b, 0), 0);
    EXPECT_EQ(static_cast<float*>(b)[0], 1.0f);
    EXPECT_EQ(static_cast<float*>(b)[1], 4.0f);
    ASSERT_EQ(list.read_pipe(plain, &b, 0), 0);
    // Cell (1, 1) of the 2 x 2 image is 1 + 1 * 2 = 3. It counts 1 where the calibrated image
    // added 4.
    EXPECT_EQ(static_cast<uint32_t*>(b)[3], 1u);
}

TEST(CalibratedImages, without_a_calibration_file_integer_pipes_count_one) {
    ScratchCurrentDirectory scratch;
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto r = image_record(ZK_DEPTH_U32, 1, 1, 1);
    const int32_t id = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
    // A file that appears later is not seen by this list.
    write_tiff("cal_i.tif", 1, 1, {0.25}, SAMPLEFORMAT_IEEEFP, 32);
    const int32_t later = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &r);
    list.start_of_measurement();
    list.put_dld_event(event(0, 0, 0));
    list.end_of_measurement();
    void* b = nullptr;
    ASSERT_EQ(list.read_pipe(id, &b, 0), 0);
    EXPECT_EQ(static_cast<uint32_t*>(b)[0], 1u);
    ASSERT_EQ(list.read_pipe(later, &b, 0), 0);
    EXPECT_EQ(static_cast<uint32_t*>(b)[0], 1u);
}

// A lone pipe takes each batch of the list in one call and finds its cells
// before it adds to them; a pipe beside another gets the events one by one.
// Both must come out the same, for events inside and outside the region,
// window and channel alike.
TEST(ImagePipes, a_batch_of_events_bins_as_the_same_events_one_by_one) {
    std::vector<DldEventRecord> list_of_events;
    // Unsigned arithmetic wraps modulo 2^32, so this generator gives the same events in every run
    // and a failure can be repeated.
    uint32_t r = 12345;
    for (int i = 0; i < 1000; ++i) {
        r = r * 1103515245u + 12345u;
        list_of_events.push_back(event((r >> 8) % 40, (r >> 16) % 40, (r >> 4) % 12, (r >> 24) % 2));
    }
    for (int32_t type : {ZK_PIPE_DLD_IMAGE_XY, ZK_PIPE_DLD_IMAGE_XT}) {
        SCOPED_TRACE(type);
        auto record = image_record(ZK_DEPTH_U32, 16, 16, 8);
        // The filter and region split the events: channel 1 of the two, raw x 6 to 37 and y 4 to
        // 35 of 0 to 39, and times 2 to 9 of 0 to 11.
        record.channel = 1;
        record.binning = {2, 2, 1};
        record.roi_offset = {3, 2, 2};
        const size_t cells = type == ZK_PIPE_DLD_IMAGE_XY ? 16 * 16 : 16 * 8;
        const LoneAndBeside binned = bin_alone_and_one_by_one(type, record, cells, list_of_events, 1);
        const auto& by_batch = binned.lone;
        const auto& one_by_one = binned.beside;
        EXPECT_EQ(by_batch, one_by_one);
        uint64_t total = 0;
        for (uint32_t c : by_batch) total += c;
        // Equal images prove little if both are empty or take everything, so some events must have
        // been counted and some dropped.
        EXPECT_GT(total, 0u);
        EXPECT_LT(total, list_of_events.size());
    }
}

// A run of events and the same events one by one find the same cells at
// the edges of every axis: values just below, at and past the region's
// ends, regions that end at the top of their coordinate's range or would
// wrap past it, time windows on either axis, a channel filter. Unbinned
// regions without a fold take a shorter test per event than the general
// one; both must agree on every edge.
TEST(ImagePipes, runs_and_single_events_agree_at_the_edges_of_every_axis) {
    constexpr uint32_t kTop32 = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* name;
        int32_t type;
        int32_t channel;
        zk3du_t offset;
        zk3du_t size;
        uint64_t modulo;
        uint32_t binning_x;
    };
    // A region from kTop32 - 5 with six columns ends exactly at the largest x, and with seven it
    // reaches one past it. For such regions no cells are listed; the test only asks that both
    // routes agree.
    const Case cases[] = {
        {"x-y inside the range", ZK_PIPE_DLD_IMAGE_XY, -1, {3, 2, 0}, {5, 4, kAll}, 0, 1},
        {"x-y, x up to the top of its range", ZK_PIPE_DLD_IMAGE_XY, -1, {kTop32 - 5, 2, 0}, {6, 4, kAll}, 0, 1},
        {"x-y, x past the top of its range", ZK_PIPE_DLD_IMAGE_XY, -1, {kTop32 - 5, 2, 0}, {7, 4, kAll}, 0, 1},
        {"x-y, y past the top, channel 1", ZK_PIPE_DLD_IMAGE_XY, 1, {0, kTop32 - 2, 0}, {4, 5, kAll}, 0, 1},
        {"x-y, time window", ZK_PIPE_DLD_IMAGE_XY, -1, {3, 2, 5}, {5, 4, 3}, 0, 1},
        {"x-y, time window up to the top", ZK_PIPE_DLD_IMAGE_XY, 2, {3, 2, kAll - 2}, {5, 4, 3}, 0, 1},
        {"x-y, time window past the top", ZK_PIPE_DLD_IMAGE_XY, -1, {3, 2, kAll - 2}, {5, 4, 4}, 0, 1},
        {"x-y folded", ZK_PIPE_DLD_IMAGE_XY, -1, {3, 2, 1}, {5, 4, 3}, 32 * 7, 1},
        {"x-y, x binned", ZK_PIPE_DLD_IMAGE_XY, -1, {1, 2, 0}, {5, 4, kAll}, 0, 2},
        {"x-t", ZK_PIPE_DLD_IMAGE_XT, -1, {3, 2, 5}, {5, 3, 6}, 0, 1},
        {"x-t, time up to the top", ZK_PIPE_DLD_IMAGE_XT, 0, {3, kTop32 - 1, kAll - 3}, {5, 2, 4}, 0, 1},
        {"y-t, time past the top", ZK_PIPE_DLD_IMAGE_YT, -1, {3, 2, kAll - 3}, {5, 4, 5}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each coordinate at and around both ends of its region and of its
        // range.
        const auto edges = [](uint64_t offset, uint64_t size, uint64_t top) {
            std::vector<uint64_t> values = {0, 1, top - 1, top};
            // The unsigned sums may wrap: an offset of 0 less 1 is 2^64 - 1, which exceeds the
            // 32-bit range and is left out for x and y but is a valid time. Repeated values do no
            // harm, as both routes get the same list.
            for (uint64_t v : {offset - 1, offset, offset + 1, offset + size - 1, offset + size})
                if (v <= top) values.push_back(v);
            return values;
        };
        std::vector<DldEventRecord> list_of_events;
        // Offset and size are in binned values, so they are scaled back to raw x. With binning 2,
        // columns 1 to 5 cover x 2 to 11, and the edges tried are 1, 2, 3, 11 and 12.
        for (uint64_t x : edges(c.offset.x * uint64_t{c.binning_x}, c.size.x * uint64_t{c.binning_x}, kTop32))
            for (uint64_t y : edges(c.offset.y, c.size.y, kTop32))
                for (uint64_t t : edges(c.offset.t, c.size.t, kAll))
                    for (uint32_t channel : {0u, 1u, 2u})
                        list_of_events.push_back(event(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                       static_cast<int64_t>(t), channel));
        auto record = image_record(ZK_DEPTH_U32, c.size.x, c.size.y, c.size.t);
        record.channel = c.channel;
        record.modulo = c.modulo;
        record.binning.x = c.binning_x;
        record.roi_offset = c.offset;
        // Widened before multiplying, and as in the other tests the axis that only selects stays
        // out of the product.
        const size_t cells = c.type == ZK_PIPE_DLD_IMAGE_XY   ? size_t{c.size.x} * c.size.y
                             : c.type == ZK_PIPE_DLD_IMAGE_XT ? size_t{c.size.x} * c.size.t
                                                              : size_t{c.size.y} * c.size.t;
        const LoneAndBeside binned = bin_alone_and_one_by_one(c.type, record, cells, list_of_events, 0);
        const auto& by_run = binned.lone;
        const auto& one_by_one = binned.beside;
        EXPECT_EQ(by_run, one_by_one);
        uint64_t total = 0;
        for (uint32_t cell : one_by_one) total += cell;
        EXPECT_GT(total, 0u);
        EXPECT_LT(total, list_of_events.size());
    }
}

namespace {

// Bins fixed runs through whatever stage it is offered.
class RunBinner final : public udps::iDldPositionBinner {
public:
    // The runs are copied, but they hold plain pointers to the coordinates, so the arrays behind
    // them must outlive the binner.
    explicit RunBinner(std::vector<udps::DldPositionRun> runs) : runs_(std::move(runs)) {}
    void bin(udps::iDldPositionStage& stage) override {
        for (const udps::DldPositionRun& run : runs_) stage.bin(run);
    }

private:
    std::vector<udps::DldPositionRun> runs_;
};

// The default covers the two 8-byte types, uint64 and double.
size_t cell_bytes(int32_t depth) {
    switch (depth) {
    case ZK_DEPTH_U8: return 1;
    case ZK_DEPTH_U16: return 2;
    case ZK_DEPTH_U32:
    case ZK_DEPTH_F32: return 4;
    default: return 8;
    }
}

// The measurement's image of a list with one image pipe as its only event
// pipe (a statistics pipe beside it), fed by `feed`.
std::vector<unsigned char> image_of(int32_t type, const zk_pipe_dld_image_params_t& params, size_t cells,
                                    const std::function<void(BufferPipeList&)>& feed) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    // The copy keeps the caller's record unchanged for the second call, whatever open_pipe does
    // with it.
    zk_pipe_dld_image_params_t record = params;
    const int32_t id = list.open_pipe(type, &record);
    zk_pipe_statistics_params_t statistics{};
    list.open_pipe(ZK_PIPE_STATISTICS, &statistics);
    list.start_of_measurement();
    feed(list);
    list.end_of_measurement();
    void* buffer = nullptr;
    // An empty result stands for failure here; the caller compares its size before it looks at the
    // content.
    if (list.read_pipe(id, &buffer, 0) < 0 || buffer == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // Raw bytes let one comparison serve all cell types, and real cells must then agree bit for
    // bit.
    return {bytes, bytes + cells * cell_bytes(params.depth)};
}

} // namespace

// Runs of positions binned through an image's stage fill the image exactly
// as the same events handed over as records: every cell type, the three
// axis orders, a channel filter, a modulo fold, a time window, binned axes,
// events outside the image.
TEST(ImageStage, runs_binned_through_the_stage_equal_the_records) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t depth;
        void (*set)(zk_pipe_dld_image_params_t&);
    };
    const Case cases[] = {
        {"x-y u32", ZK_PIPE_DLD_IMAGE_XY, ZK_DEPTH_U32, [](zk_pipe_dld_image_params_t&) {}},
        {"x-y u8 wraps", ZK_PIPE_DLD_IMAGE_XY, ZK_DEPTH_U8, [](zk_pipe_dld_image_params_t&) {}},
        {"x-y u16, channel 2", ZK_PIPE_DLD_IMAGE_XY, ZK_DEPTH_U16,
         [](zk_pipe_dld_image_params_t& p) { p.channel = 2; }},
        {"x-y double, folded window", ZK_PIPE_DLD_IMAGE_XY, ZK_DEPTH_F64,
         [](zk_pipe_dld_image_params_t& p) {
             // A period of 90 bins, of which the window keeps folded times 20 to 69; the raw times
             // run up to 699, so several periods overlap.
             p.modulo = 32 * 90;
             p.roi_offset.t = 20;
             p.roi_size.t = 50;
         }},
        {"x-y float, binned axes", ZK_PIPE_DLD_IMAGE_XY, ZK_DEPTH_F32,
         [](zk_pipe_dld_image_params_t& p) {
             // Binned by 3, x reaches at most 69 / 3 = 23, so from offset 5 on only columns 0 to
             // 18 can fill.
             p.binning = {3, 2, 1};
             p.roi_offset = {5, 9, 0};
         }},
        {"x-t u64", ZK_PIPE_DLD_IMAGE_XT, ZK_DEPTH_U64, [](zk_pipe_dld_image_params_t& p) { p.binning.t = 7; }},
        {"y-t u32, window on x", ZK_PIPE_DLD_IMAGE_YT, ZK_DEPTH_U32,
         [](zk_pipe_dld_image_params_t& p) {
             // Only x 10 to 39 count. As x is no axis of a y-t image, the cell count stays 64 x
             // 64.
             p.roi_offset.x = 10;
             p.roi_size.x = 30;
         }},
    };
    // Three runs of two channels; positions and times reach past the image.
    std::vector<uint32_t> xs, ys;
    std::vector<uint64_t> ts;
    for (uint32_t k = 0; k < 900; ++k) {
        xs.push_back(k * 37 % 70);
        ys.push_back(k * 53 % 66);
        ts.push_back(uint64_t{k} * 101 % 700);
    }
    // The three parts meet without gap or overlap: 300 + 280 + 320 = 900. Channel 2 comes twice,
    // so a channel filter has to be applied for each run and not once for the whole call.
    const std::vector<udps::DldPositionRun> runs = {
        {2, xs.data(), ys.data(), ts.data(), 300},
        {5, xs.data() + 300, ys.data() + 300, ts.data() + 300, 280},
        {2, xs.data() + 580, ys.data() + 580, ts.data() + 580, 320},
    };
    ScratchCurrentDirectory scratch; // no cal_i.tif: every event counts 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zk_pipe_dld_image_params_t params = image_record(c.depth, 64, 64, c.type == ZK_PIPE_DLD_IMAGE_XY ? kAll : 64);
        c.set(params);
        // Holds for each case because none changes the size of an image axis; a new case that does
        // needs its own count.
        const size_t cells = size_t{64} * 64;
        // The call must return true, otherwise no run was binned and the image would stay empty.
        const std::vector<unsigned char> staged = image_of(c.type, params, cells, [&](BufferPipeList& list) {
            RunBinner binner(runs);
            EXPECT_TRUE(list.bin_dld_positions(binner));
        });
        const std::vector<unsigned char> recorded = image_of(c.type, params, cells, [&](BufferPipeList& list) {
            for (const udps::DldPositionRun& run : runs) {
                for (size_t k = 0; k < run.count; ++k) {
                    DldEventRecord e{};
                    e.channel = run.channel;
                    e.dif1 = run.x[k];
                    e.dif2 = run.y[k];
                    // The runs hold unsigned times and the records signed ones; these times stay
                    // below 700, so the value does not change.
                    e.sum = static_cast<int64_t>(run.t[k]);
                    list.put_dld_event(e);
                }
            }
        });
        ASSERT_EQ(recorded.size(), cells * cell_bytes(c.depth));
        // Guards against two empty images passing as equal.
        EXPECT_TRUE(std::any_of(recorded.begin(), recorded.end(), [](unsigned char b) { return b != 0; }));
        EXPECT_TRUE(staged == recorded);
    }
}

// The stage is offered only while the image is the one pipe that takes
// events, and not while weighted events wait: a flush hands them over after
// the delay-line events before them.
TEST(ImageStage, is_refused_beside_another_event_pipe_and_while_weighted_events_wait) {
    ScratchCurrentDirectory scratch;
    zk_pipe_dld_image_params_t params = image_record(ZK_DEPTH_U32, 8, 8, kAll);
    // With no runs the binner changes no image, so only the returned answers are tested.
    RunBinner binner({});
    {
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        // A list without pipes has no stage to offer either.
        EXPECT_FALSE(list.bin_dld_positions(binner));
        list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &params);
        EXPECT_TRUE(list.bin_dld_positions(binner));
        WeightedEventRecord weighted{};
        weighted.weight = 3;
        list.put_weighted_event(weighted);
        EXPECT_FALSE(list.bin_dld_positions(binner));
        // The tick hands the waiting weighted event over, after which the stage is offered again.
        list.tick(false);
        EXPECT_TRUE(list.bin_dld_positions(binner));
        // A second image that takes events needs the records as well, so the stage of the first is
        // no longer offered.
        list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &params);
        EXPECT_FALSE(list.bin_dld_positions(binner));
    }
    {
        // An image that takes no events offers no stage.
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        zk_pipe_image_source_t source{};
        source.source = 1;
        zk_pipe_dld_image_xy_ext_params_t ext{};
        ext.image = params;
        ext.source = &source;
        ASSERT_GE(list.open_pipe(ZK_PIPE_DLD_IMAGE_XY_EXT, &ext), 0);
        EXPECT_FALSE(list.bin_dld_positions(binner));
    }
}
