/*
 * Each test opens pipes on a BufferPipeList, feeds it events, ticks, blocks or frames between a
 * start and an end of measurement, and reads the results back by pipe id. A read returns the
 * number of buffers still queued behind the one it hands out, or a negative code: -17 when nothing
 * came in time, -10 after a close, -90 after the device was lost. A pipe opened during a
 * measurement has no buffer until the next start, so the tests start once before opening and again
 * before feeding data. The last tests add reader and processing threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "core/Exception.h"
#include "udps/BufferPipeList.h"
#include "udps/CameraFrame.h"

// The buffered pipes (TDC histograms, statistics, the old interface's
// histograms) and the camera pipes, driven through the pipe list as the
// data processing drives them.
using udps::BufferPipeList;
using udps::TdcEventRecord;

namespace {

// Fields other than channel and time stay zero through the value initialisation.
TdcEventRecord hit(uint64_t time, uint32_t channel = 0) {
    TdcEventRecord event{};
    event.channel = channel;
    event.time_data = time;
    return event;
}

// Channel -1 lets every channel count, and `size` is in cells, not bytes. Modulo, binning, offset,
// accumulation and the allocator callback stay zero, so each test sets only what it is about.
zk_pipe_tdc_histo_params_t histo_record(int32_t depth, uint32_t size) {
    zk_pipe_tdc_histo_params_t record{};
    record.depth = depth;
    record.channel = -1;
    record.size = size;
    return record;
}

// Gives 0 when nothing was thrown, so comparing with a negative code also fails if the call was
// accepted. Exceptions of other types pass through.
int code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

// One measurement with the given hits; returns the buffer the pipe hands over.
template <class Cell>
const Cell* measure(BufferPipeList& list, int32_t id, const std::vector<TdcEventRecord>& hits) {
    // The pipe must have no unread buffers when this is called, since the read expects the new one
    // to be the last. The returned cells belong to the pipe and may be used until its next read or
    // its closing; they are null if the read gave nothing.
    list.start_of_measurement();
    for (const auto& h : hits) list.put_tdc_event(h);
    list.end_of_measurement();
    void* buffer = nullptr;
    EXPECT_EQ(list.read_pipe(id, &buffer, 0), 0);
    return static_cast<const Cell*>(buffer);
}

// Waits generously: only a hang fails.
template <class T>
T get_or_fail(std::future<T>& result) {
    // Merely failing the test would not end a hang: the destructor of a future from std::async
    // waits for its thread. Aborting is the way out.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "hangs";
        std::abort();
    }
    return result.get();
}

} // namespace

// Runs one table of settings and hits through a fresh histogram each time and compares all 200
// cells, so a hit counted in a wrong place shows up as well as a missing one.
TEST(TdcHistoPipe, bins_filters_and_folds_hit_times) {
    struct Case {
        const char* name;
        int32_t channel;
        uint64_t modulo;
        uint64_t binning;
        uint64_t offset;
        std::vector<TdcEventRecord> hits;
        std::map<size_t, uint32_t> expected; // every other cell stays 0
    };
    // Some rows worked out: modulo 3200 folds at 3200 / 32 = 100, so times 100 and 200 land in
    // cell 0 and 150 in cell 50. A binning of 2^32 + 2 acts as 2, which puts times 2 and 3 into
    // cell 1. With offset 100, time 99 is dropped and 100 becomes cell 0. Channel -2 has the bits
    // 0xFFFFFFFE and so matches that event channel.
    const Case cases[] = {
        {"binning 0 counts every time bin", -1, 0, 0, 0, {hit(0), hit(1), hit(5)}, {{0, 1}, {1, 1}, {5, 1}}},
        {"binning 1 is the same", -1, 0, 1, 0, {hit(0), hit(1), hit(5)}, {{0, 1}, {1, 1}, {5, 1}}},
        {"binning 4 puts times 0 to 3 into cell 0",
         -1,
         0,
         4,
         0,
         {hit(0), hit(1), hit(2), hit(3), hit(4)},
         {{0, 4}, {1, 1}}},
        {"upper half of the binning is ignored", -1, 0, (uint64_t{1} << 32) | 2, 0, {hit(2), hit(3)}, {{1, 2}}},
        {"offset drops earlier times", -1, 0, 1, 100, {hit(99), hit(100), hit(101)}, {{0, 1}, {1, 1}}},
        {"modulo folds by its 32nd part", -1, 3200, 1, 0, {hit(100), hit(200), hit(150)}, {{0, 2}, {50, 1}}},
        {"channel filter", 3, 0, 1, 0, {hit(1, 3), hit(2, 2), hit(3, 3)}, {{1, 1}, {3, 1}}},
        {"a negative channel matches its bit pattern", -2, 0, 1, 0, {hit(1, 0xFFFFFFFE), hit(2, 1)}, {{1, 1}}},
        {"times beyond the last cell are dropped", -1, 0, 1, 0, {hit(199), hit(200), hit(~uint64_t{0})}, {{199, 1}}},
    };
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = histo_record(ZK_DEPTH_U32, 200);
        record.channel = c.channel;
        record.modulo = c.modulo;
        record.binning = c.binning;
        record.offset = c.offset;
        const int32_t id = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);
        const uint32_t* cells = measure<uint32_t>(list, id, c.hits);
        // Stops here on a failed read, before the loop would follow a null pointer.
        ASSERT_NE(cells, nullptr);
        for (size_t i = 0; i < 200; ++i) {
            const auto it = c.expected.find(i);
            EXPECT_EQ(cells[i], it == c.expected.end() ? 0u : it->second) << "cell " << i;
        }
        // Closed only after the comparison, because the cells are the pipe's memory.
        list.close_pipe(id);
    }
}

// An 8-bit cell reaches 255 and the 256th hit brings it back to 0. The single hit in cell 2 shows
// that the overflow does not carry into the neighbour, which would then read 2.
TEST(TdcHistoPipe, small_cells_wrap_on_overflow) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto record = histo_record(ZK_DEPTH_U8, 4);
    const int32_t id = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);
    std::vector<TdcEventRecord> hits(256, hit(1));
    hits.push_back(hit(2));
    const uint8_t* cells = measure<uint8_t>(list, id, hits);
    EXPECT_EQ(cells[1], 0);
    EXPECT_EQ(cells[2], 1);
}

TEST(TdcHistoPipe, time_stamp_header_holds_the_last_stamp_before_the_cells) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    // uint16 cells, 1004 cells in all: 4 header cells, then 1000 counted.
    auto record = histo_record(ZK_DEPTH_U16, 1004);
    // Both pipes share one record and see the same events, so their results differ only by the
    // header: time t is counted in cell 4 + t of the stamped one and in cell t of the plain one.
    const int32_t stamped = list.open_pipe(ZK_PIPE_TDC_HISTO_TIME_STAMP, &record);
    const int32_t plain = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);

    list.start_of_measurement();
    list.put_tdc_event(hit(0));
    list.put_tdc_event(hit(999));
    // Time 1000 would need cell 1004 of the stamped pipe, one past its end. The plain pipe still
    // has a cell for it.
    list.put_tdc_event(hit(1000)); // beyond the 1000 cells
    // Two different stamps, each followed by a tick: the second must replace the first. With
    // accumulation 0 the ticks hand nothing over, so both meet the same buffer.
    list.set_time_stamp(0x1111);
    list.tick(true);
    list.set_time_stamp(0x0123456789ABCDEF);
    list.tick(true);
    list.end_of_measurement();

    void* buffer = nullptr;
    ASSERT_EQ(list.read_pipe(stamped, &buffer, 0), 0);
    const auto* cells = static_cast<const uint16_t*>(buffer);
    uint64_t stamp = 0;
    // Copied out because the buffer is viewed as 16-bit cells; reading a uint64_t through that
    // pointer would break the aliasing rules.
    std::memcpy(&stamp, cells, sizeof(stamp));
    EXPECT_EQ(stamp, 0x0123456789ABCDEFu);
    EXPECT_EQ(cells[4], 1);
    EXPECT_EQ(cells[4 + 999], 1);

    // The plain histogram ignores the stamps and counts 1004 cells.
    ASSERT_EQ(list.read_pipe(plain, &buffer, 0), 0);
    cells = static_cast<const uint16_t*>(buffer);
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[999], 1);
    EXPECT_EQ(cells[1000], 1);

    // A measurement without ticks leaves the header 0.
    const uint8_t* bytes = measure<uint8_t>(list, stamped, {hit(3)});
    // Overwrites the stamp read earlier, so a 0 here proves that the new buffer does not carry
    // over the stamp of the previous measurement.
    std::memcpy(&stamp, bytes, sizeof(stamp));
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(bytes)[4 + 3], 1);
}

TEST(TdcHistoPipe, refuses_records_it_cannot_bin_without_taking_an_id) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    // Type 7 needs room after the 8-byte header: 8, 4, 2, 1 cells.
    const std::pair<int32_t, uint32_t> headers[] = {
        {ZK_DEPTH_U8, 8}, {ZK_DEPTH_U16, 4}, {ZK_DEPTH_U32, 2}, {ZK_DEPTH_U64, 1}};
    // For every cell width, neither an empty histogram nor one that just fits the header leaves a
    // cell to count in. Both sizes must be refused with -7.
    for (const auto& [depth, header] : headers) {
        SCOPED_TRACE(depth);
        for (uint32_t size : {0u, header}) {
            auto record = histo_record(depth, size);
            EXPECT_EQ(code_of([&] { list.open_pipe(ZK_PIPE_TDC_HISTO_TIME_STAMP, &record); }), -7);
        }
    }
    // None of these is a power of two. 0x80000001 lies just above the largest power of two that 32
    // bits can hold, which is accepted further down.
    for (uint64_t binning : {3u, 6u, 0x80000001u}) {
        SCOPED_TRACE(binning);
        auto record = histo_record(ZK_DEPTH_U32, 16);
        record.binning = binning;
        for (int32_t type : {ZK_PIPE_TDC_HISTO, ZK_PIPE_TDC_HISTO_TIME_STAMP}) {
            // Caught by hand rather than through code_of, as the message text is checked too.
            try {
                list.open_pipe(type, &record);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.code(), -41);
                EXPECT_STREQ(e.what(), "udps/DataPipe[138]: Wrong binnig");
            }
        }
    }
    for (int32_t type : {ZK_PIPE_TDC_HISTO, ZK_PIPE_TDC_HISTO_TIME_STAMP, ZK_PIPE_STATISTICS}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(code_of([&] { list.open_pipe(type, nullptr); }), -7);
    }
    // No refused open may leave a pipe behind. The ids 0 and 1 given out below show that the
    // refusals used up none either.
    EXPECT_EQ(list.active_pipe_count(), 0u);

    // The smallest stamped histograms and the largest binning are accepted;
    // the first pipe gets id 0.
    auto record = histo_record(ZK_DEPTH_U8, 9);
    record.binning = 0x80000000u;
    EXPECT_EQ(list.open_pipe(ZK_PIPE_TDC_HISTO_TIME_STAMP, &record), 0);
    // Two 64-bit cells are the minimum: one for the stamp, one to count in.
    record = histo_record(ZK_DEPTH_U64, 2);
    EXPECT_EQ(list.open_pipe(ZK_PIPE_TDC_HISTO_TIME_STAMP, &record), 1);
}

// Two pipes get the same seven hits. The one with accumulation 0 keeps them in a single buffer
// until the end; the one with accumulation 3 splits them at its hand-overs.
TEST(BufferedPipe, hands_over_one_buffer_per_measurement_or_every_n_ticks) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto per_measurement = histo_record(ZK_DEPTH_U32, 4);
    auto every_three = histo_record(ZK_DEPTH_U32, 4);
    every_three.accumulation = 3;
    const int32_t whole = list.open_pipe(ZK_PIPE_TDC_HISTO, &per_measurement);
    const int32_t accumulating = list.open_pipe(ZK_PIPE_TDC_HISTO, &every_three);

    void* buffer = nullptr;
    // Nothing has been handed over yet, and a time-out of 0 returns at once instead of waiting.
    EXPECT_EQ(list.read_pipe(whole, &buffer, 0), -17);
    list.start_of_measurement();
    for (int tick = 1; tick <= 7; ++tick) {
        // The hit comes before its tick, so the third tick closes a buffer of exactly three hits.
        // As the sixth may not hand over, the hits of rounds 4 to 7 stay together and make four.
        list.put_tdc_event(hit(1));
        list.tick(tick != 6); // the 6th tick passes without a hand-over
    }
    list.end_of_measurement();

    // 1-3 | 4-6 (not handed over) 7-9 ... end: buffers of 3 and 4 hits.
    ASSERT_EQ(list.read_pipe(accumulating, &buffer, 0), 1);
    EXPECT_EQ(static_cast<const uint32_t*>(buffer)[1], 3u);
    ASSERT_EQ(list.read_pipe(accumulating, &buffer, 0), 0);
    EXPECT_EQ(static_cast<const uint32_t*>(buffer)[1], 4u);
    ASSERT_EQ(list.read_pipe(whole, &buffer, 0), 0);
    EXPECT_EQ(static_cast<const uint32_t*>(buffer)[1], 7u);
    EXPECT_EQ(list.read_pipe(whole, &buffer, 0), -17);
}

// Lets the reader fall four measurements behind, then catches up and checks order, content and
// reuse of the buffers.
TEST(BufferedPipe, pool_recycles_the_previous_read_buffer_zeroed_and_grows_while_the_reader_lags) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto record = histo_record(ZK_DEPTH_U32, 4);
    const int32_t id = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);
    // Four measurements unread: the pool of three grows by one.
    for (int m = 1; m <= 4; ++m) {
        list.start_of_measurement();
        // Measurement m has m hits at time 0, so cell 0 tells which measurement a buffer came
        // from.
        for (int i = 0; i < m; ++i) list.put_tdc_event(hit(0));
        list.end_of_measurement();
    }
    std::vector<const uint32_t*> read;
    for (int32_t remaining : {3, 2, 1, 0}) {
        void* buffer = nullptr;
        ASSERT_EQ(list.read_pipe(id, &buffer, 0), remaining);
        read.push_back(static_cast<const uint32_t*>(buffer));
        // The buffer just read is intact; the one before went back zeroed.
        EXPECT_EQ(read.back()[0], static_cast<uint32_t>(read.size()));
        // After the second and the third read, the buffer of the read before must already be
        // cleared. That is why a client may not keep using a buffer once it has read the next one.
        if (read.size() >= 2 && read.size() <= 3) {
            EXPECT_EQ(read[read.size() - 2][0], 0u);
        }
    }
    // Both were waiting unread at the same time, so they cannot share memory.
    EXPECT_NE(read[0], read[1]);
}

// Checks both ends of a buffer's life: data is taken only between a start and the following
// hand-over, for a statistics pipe as well as for a histogram.
TEST(BufferedPipe, a_handed_over_buffer_is_no_longer_written) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    zk_pipe_statistics_params_t stat_record{};
    const int32_t stats = list.open_pipe(ZK_PIPE_STATISTICS, &stat_record);
    auto histo = histo_record(ZK_DEPTH_U32, 4);
    const int32_t counts = list.open_pipe(ZK_PIPE_TDC_HISTO, &histo);

    // A hand-over before any buffer exists queues nothing.
    list.end_of_measurement();
    void* buffer = nullptr;
    EXPECT_EQ(list.read_pipe(stats, &buffer, 0), -17);

    // Different first words tell the block that belongs to the measurement from the one that comes
    // too late.
    statistics_t first{};
    first.words[0] = 1;
    statistics_t late{};
    late.words[0] = 2;
    list.start_of_measurement();
    list.put_tdc_event(hit(0));
    list.put_statistics(&first);
    list.end_of_measurement();
    // Anything after the hand-over and before the next start is dropped.
    list.put_statistics(&late);
    list.put_tdc_event(hit(0));
    list.tick(true);

    // A 2 here, or a count of 2 in the histogram below, would mean that the late data reached a
    // buffer already in the client's hands.
    ASSERT_EQ(list.read_pipe(stats, &buffer, 0), 0);
    EXPECT_EQ(static_cast<const statistics_t*>(buffer)->words[0], 1u);
    ASSERT_EQ(list.read_pipe(counts, &buffer, 0), 0);
    EXPECT_EQ(static_cast<const uint32_t*>(buffer)[0], 1u);
}

// With an allocator callback in the record, the pipe counts in memory the client owns. The
// provider hands out its three buffers in turn and counts how often it is asked.
TEST(BufferedPipe, client_buffers_come_from_its_provider_at_every_start) {
    struct Provider {
        std::vector<std::vector<uint32_t>> buffers;
        size_t calls = 0;
        bool give_none = false;
    } provider;
    // Sized like the histogram, 8 cells of 32 bits each. The provider is declared before the list,
    // so it outlives the pipe that points to it.
    provider.buffers.assign(3, std::vector<uint32_t>(8, 0));
    auto record = histo_record(ZK_DEPTH_U32, 8);
    record.allocator_priv = &provider;
    // The lambda captures nothing, as a C callback needs; its state arrives through
    // allocator_priv.
    record.allocator_cb = [](void* priv, void** buffer) {
        auto& p = *static_cast<Provider*>(priv);
        *buffer = p.give_none ? nullptr : p.buffers[p.calls % p.buffers.size()].data();
        ++p.calls;
        return 0;
    };
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    const int32_t id = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);
    // Getting buffer 0 here shows that neither opening the pipe nor the start before it asked the
    // provider. The next measurement must get buffer 1.
    EXPECT_EQ(measure<uint32_t>(list, id, {hit(2)}), provider.buffers[0].data());
    EXPECT_EQ(measure<uint32_t>(list, id, {hit(2)}), provider.buffers[1].data());
    // Still 1 after a further read, whereas a buffer of the pipe's own pool would have been
    // cleared by then.
    EXPECT_EQ(provider.buffers[0][2], 1u); // the library frees and zeroes nothing of the client's
    EXPECT_EQ(provider.calls, 2u);

    // A provider that gives no buffer: the data is dropped, nothing queued.
    provider.give_none = true;
    // The hit has nowhere to go. It must be dropped without following the null pointer, and the
    // end must not queue an empty entry.
    list.start_of_measurement();
    list.put_tdc_event(hit(2));
    list.end_of_measurement();
    void* buffer = nullptr;
    EXPECT_EQ(list.read_pipe(id, &buffer, 0), -17);
}

// One pipe's allocator throws at the start while a second pipe works normally. The exception must
// not leave start_of_measurement, and the failure must stay with its own pipe.
TEST(BufferedPipe, out_of_memory_at_a_start_drops_the_data_and_the_processing_goes_on) {
    auto record = histo_record(ZK_DEPTH_U32, 8);
    record.allocator_cb = [](void*, void**) -> int { throw std::bad_alloc(); };
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    const int32_t failing = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);
    auto healthy_record = histo_record(ZK_DEPTH_U32, 8);
    const int32_t healthy = list.open_pipe(ZK_PIPE_TDC_HISTO, &healthy_record);

    list.start_of_measurement();
    list.put_tdc_event(hit(1));
    list.end_of_measurement();
    void* buffer = nullptr;
    // The pipe without a buffer reads as if nothing had come, not as an error of its own.
    EXPECT_EQ(list.read_pipe(failing, &buffer, 0), -17);
    ASSERT_EQ(list.read_pipe(healthy, &buffer, 0), 0);
    EXPECT_EQ(static_cast<const uint32_t*>(buffer)[1], 1u);
}

// Feeds two measurements with a block and one without, then reads all three and checks that each
// buffer holds its own measurement's data.
TEST(StatisticsPipe, queues_each_measurements_block_and_ignores_ticks) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    zk_pipe_statistics_params_t record{};
    const int32_t id = list.open_pipe(ZK_PIPE_STATISTICS, &record);
    for (uint32_t m = 1; m <= 2; ++m) {
        // The block lives for one round of the loop only, so the values read later prove that the
        // pipe took a copy. Words 0 and 255 are set to see that more than the beginning is copied.
        statistics_t block{};
        block.words[0] = m;
        block.words[255] = 100 + m;
        list.start_of_measurement();
        // If ticks handed over buffers, more than three would be queued and the remaining counts
        // below would not fit.
        for (int t = 0; t < 10; ++t) list.tick(true);
        list.put_statistics(&block);
        list.end_of_measurement();
    }
    // A measurement without a block delivers a zeroed buffer.
    list.start_of_measurement();
    list.end_of_measurement();

    for (uint32_t m = 1; m <= 3; ++m) {
        void* buffer = nullptr;
        // The counts run 2, 1, 0. The third buffer must be all zero in the checked words, not a
        // repeat of the second block.
        ASSERT_EQ(list.read_pipe(id, &buffer, 0), static_cast<int32_t>(3 - m));
        const auto* block = static_cast<const statistics_t*>(buffer);
        EXPECT_EQ(block->words[0], m == 3 ? 0u : m);
        EXPECT_EQ(block->words[255], m == 3 ? 0u : 100 + m);
    }
}

// Opens both kinds of old histogram and sends hits they might be expected to count. The buffers
// arrive, but their cells stay 0.
TEST(LegacyHistoPipe, hands_over_buffers_but_counts_nothing) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    udps::LegacyHistoParams together{};
    together.bins = 16;
    udps::LegacyHistoParamsExt per_channel{};
    per_channel.base.bins = 100;
    // Bits 1 and 3 are set, matching the channels of the two hits, so the zeros cannot be put down
    // to the mask.
    per_channel.channel_mask = 0b1010;
    const int32_t ids[] = {list.open_legacy_histo_pipe_together(together), list.open_legacy_histo_pipe(per_channel)};
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    list.start_of_measurement();
    list.put_tdc_event(hit(1, 1));
    list.put_tdc_event(hit(3, 3));
    list.end_of_measurement();
    for (int32_t id : ids) {
        void* buffer = nullptr;
        ASSERT_EQ(list.read_pipe(id, &buffer, 0), 0);
        const auto* cells = static_cast<const uint32_t*>(buffer);
        // 16 is the smaller of the two bin counts, so the loop stays inside both buffers.
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(cells[i], 0u);
    }
}

// Sends two frames and two blob entries, the second of each being a special case: a frame with a
// header alone, and no blob block at all. Then the raw memory is checked as a client would see it.
TEST(CameraPipes, queue_frames_and_blob_blocks_oldest_first) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    const int32_t frames = list.open_pipe(ZK_PIPE_CAM_FRAMES, nullptr);
    const int32_t blobs = list.open_pipe(ZK_PIPE_CAM_BLOBS, nullptr);

    // 3 x 2 pixels of format 1, which takes two bytes each. Index 5 below is therefore the last
    // pixel, and it proves that the whole image arrives.
    auto first = udps::CameraFrame::allocate(3, 2, 1);
    first->header().frame_index = 0;
    static_cast<uint16_t*>(first->pixels())[5] = 0xBEEF;
    // The dimensions are given but no pixels are stored, so the size stays at the 32 bytes of the
    // header whatever the width and height.
    auto second = udps::CameraFrame::allocate_header_only(640, 480, 0);
    second->header().frame_index = 1;
    second->header().flags |= udps::CameraFrame::kLastFrame;
    auto found = udps::BlobBlock::allocate(2);
    found->set(0, 1.5f, 2.5f);
    found->set(1, 3.0f, 4.0f);

    list.start_of_measurement();
    list.put_camera_frame(first);
    list.put_camera_blobs(found, 2);
    list.put_camera_frame(second);
    list.put_camera_blobs(nullptr, 2); // a frame without blobs
    list.end_of_measurement();
    // Dropping the test's references before reading leaves the queued items to the pipes alone;
    // without their own references the reads below would touch freed memory.
    first.reset(); // the pipes keep their own references
    found.reset();

    void* item = nullptr;
    ASSERT_EQ(list.read_pipe(frames, &item, 0), 1);
    const auto* header = static_cast<const udps::CameraFrameHeader*>(item);
    EXPECT_EQ(header->header_size, 32u);
    EXPECT_EQ(header->frame_index, 0u);
    EXPECT_EQ(header->width, 3);
    EXPECT_EQ(header->pixel_format, 1);
    EXPECT_EQ(header->flags, udps::CameraFrame::kPixelsFollow);
    EXPECT_EQ(std::memcmp(header->reserved, "\0\0\0\0", 4), 0);
    // The pixels begin right after the 32-byte header, so pixel 5 sits at byte 42.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(static_cast<const char*>(item) + 32)[5], 0xBEEF);

    // Reading again lets go of the first frame, so all checks on `item` have to come before this.
    void* newer = nullptr;
    ASSERT_EQ(list.read_pipe(frames, &newer, 0), 0);
    // The first frame was valid until this read (ASan checks the access above).
    header = static_cast<const udps::CameraFrameHeader*>(newer);
    EXPECT_EQ(header->frame_index, 1u);
    EXPECT_EQ(header->flags, udps::CameraFrame::kLastFrame);
    EXPECT_EQ(second->pixels(), nullptr);
    EXPECT_EQ(second->size(), 32u);
    EXPECT_EQ(list.read_pipe(frames, &newer, 0), -17);

    ASSERT_EQ(list.read_pipe(blobs, &item, 0), 1);
    // The block starts with two 32-bit words, the header length 8 and the blob count. The x and y
    // floats follow in pairs, which makes positions[3] the y of the second blob.
    uint32_t head[2];
    float positions[4];
    std::memcpy(head, item, sizeof(head));
    std::memcpy(positions, static_cast<const char*>(item) + 8, sizeof(positions));
    EXPECT_EQ(head[0], 8u);
    EXPECT_EQ(head[1], 2u);
    EXPECT_EQ(positions[0], 1.5f);
    EXPECT_EQ(positions[3], 4.0f);
    // A frame without blobs still takes its place in the queue: the read succeeds with a null
    // item, unlike the -17 of an empty pipe. This keeps blob entries in step with the frames.
    ASSERT_EQ(list.read_pipe(blobs, &item, 0), 0);
    EXPECT_EQ(item, nullptr);
}

// Lengths go up to the next multiple of 8: 41 becomes 48 and 50 becomes 56, while 40 is already
// whole and stays.
TEST(CameraPipes, frame_length_is_rounded_up_to_whole_words) {
    EXPECT_EQ(udps::CameraFrame::allocate(3, 3, 0)->size(), 48u); // 32 + 9
    EXPECT_EQ(udps::CameraFrame::allocate(4, 2, 0)->size(), 40u); // 32 + 8
    EXPECT_EQ(udps::CameraFrame::allocate(3, 3, 1)->size(), 56u); // 32 + 18
    EXPECT_EQ(udps::BlobBlock::allocate(0)->count(), 0u);
}

// Closing a pipe while a reader waits without limit: the read returns -10
// and the pipe goes only after it (ASan and TSan watch the hand-off).
TEST(PipeClose, wakes_a_reader_waiting_without_limit) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto record = histo_record(ZK_DEPTH_U32, 4);
    zk_pipe_statistics_params_t stat_record{};
    const int32_t ids[] = {list.open_pipe(ZK_PIPE_TDC_HISTO, &record),
                           list.open_pipe(ZK_PIPE_STATISTICS, &stat_record),
                           list.open_pipe(ZK_PIPE_CAM_FRAMES, nullptr), list.open_pipe(ZK_PIPE_CAM_BLOBS, nullptr)};
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        // std::launch::async forces a thread of its own; a deferred call would run only when the
        // result is fetched, after the close. The time-out -1 waits without limit, so only the
        // close can end this read.
        auto reader = std::async(std::launch::async, [&] {
            void* buffer = nullptr;
            return list.read_pipe(id, &buffer, -1);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // most likely waiting by now
        list.close_pipe(id);
        // The result is fetched within the round because the reader refers to the loop's `id`.
        EXPECT_EQ(get_or_fail(reader), -10);
    }
    EXPECT_EQ(list.active_pipe_count(), 0u);
}

TEST(PipeClose, a_lost_connection_wakes_a_reader_whose_buffer_was_already_read) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto record = histo_record(ZK_DEPTH_U32, 4);
    const int32_t id = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);
    // Also reads the buffer it produced, so the next read finds an empty queue and has to wait.
    measure<uint32_t>(list, id, {hit(1)}); // nothing left to hand over
    auto reader = std::async(std::launch::async, [&] {
        void* buffer = nullptr;
        return list.read_pipe(id, &buffer, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    list.device_lost();
    // The code differs from the -10 of a closed pipe, which lets a client tell a lost device from
    // its own close.
    EXPECT_EQ(get_or_fail(reader), -90);
}

// The loss is reported on the reader thread while the processing thread fills
// its batches: the report leaves the batches alone (TSan watches), and the
// waiting reader wakes once.
TEST(PipeClose, a_lost_connection_during_processing_leaves_the_batches_to_their_thread) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto record = histo_record(ZK_DEPTH_U32, 64);
    const int32_t id = list.open_pipe(ZK_PIPE_TDC_HISTO, &record);
    // Atomic because the test thread sets it while the processing thread polls it.
    std::atomic<bool> stop{false};
    std::thread processing([&] {
        list.start_of_measurement();
        for (uint64_t t = 0; !stop.load(); ++t) {
            // The remainder keeps every time inside the 64 cells, so each hit really writes to the
            // batch.
            list.put_tdc_event(hit(t % 64));
            // With accumulation 0 these ticks hand over no buffer, so the reader keeps waiting
            // until the loss is reported.
            if (t % 1000 == 999) list.tick(true);
        }
        list.end_of_measurement();
    });
    auto reader = std::async(std::launch::async, [&] {
        void* buffer = nullptr;
        return list.read_pipe(id, &buffer, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    list.device_lost();
    // Reporting the loss a second time must change nothing.
    list.device_lost();
    // Fetched before `stop` is set, so the reader has to wake while the hits are still flowing,
    // not through the end of the measurement.
    EXPECT_EQ(get_or_fail(reader), -90);
    stop.store(true);
    // Joined before the last read and before the list goes out of scope, as the thread uses the
    // list until its end of measurement.
    processing.join();
    void* buffer = nullptr;
    // The loss is lasting: even after the measurement has ended, a read that does not wait gets
    // -90.
    EXPECT_EQ(list.read_pipe(id, &buffer, 0), -90);
}
