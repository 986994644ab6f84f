#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "udps/RecordingPipe.h"
#include "core/Exception.h"
#include "udps/BufferPipeList.h"
#include "udps/Pipe.h"
#include "udps/StreamDataPipe.h"
#include "udps/StreamFormatParams.h"

using udps::BufferPipeList;
using udps::DldEventRecord;
using udps::TdcEventRecord;
using udps::WeightedEventRecord;

namespace {

DldEventRecord dld(uint32_t x) {
    DldEventRecord event{};
    event.dif1 = x;
    return event;
}

TdcEventRecord tdc(uint32_t channel) {
    TdcEventRecord event{};
    event.channel = channel;
    return event;
}

int code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

} // namespace

TEST(PipeIdPool, hands_out_the_most_recently_released_id_first) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto a = RecordingPipe::open(list);
    auto b = RecordingPipe::open(list);
    auto c = RecordingPipe::open(list);
    EXPECT_EQ(a->id(), 0);
    EXPECT_EQ(b->id(), 1);
    EXPECT_EQ(c->id(), 2);

    // Closing drops the list's reference; the pipe returns its id when the
    // last holder lets go.
    list.close_pipe(1);
    b.reset();
    EXPECT_EQ(RecordingPipe::open(list)->id(), 1);

    list.close_pipe(0);
    a.reset();
    list.close_pipe(2);
    c.reset();
    EXPECT_EQ(RecordingPipe::open(list)->id(), 2);
    EXPECT_EQ(RecordingPipe::open(list)->id(), 0);
}

TEST(BufferPipeList, used_memory_pipe_ids_are_never_reused) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    std::vector<unsigned> seen;
    auto callback = [](void* priv, unsigned value) { static_cast<std::vector<unsigned>*>(priv)->push_back(value); };
    zk_pipe_used_mem_callbacks_params_t record{&seen, callback};
    const int32_t id = list.open_pipe(ZK_PIPE_USED_MEM_CALLBACKS, &record);
    EXPECT_EQ(id, 0);

    list.used_mem(42);
    EXPECT_EQ(seen, std::vector<unsigned>{42});
    // A used-memory pipe cannot be read.
    void* buffer = nullptr;
    EXPECT_EQ(list.read_pipe(id, &buffer, 0), -10);

    list.close_pipe(id);
    list.used_mem(43);
    EXPECT_EQ(seen, std::vector<unsigned>{42});
    EXPECT_EQ(RecordingPipe::open(list)->id(), 1);
}

TEST(BufferPipeList, events_are_delivered_in_batches_tdc_before_dld) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto pipe = RecordingPipe::open(list);
    list.start_of_measurement();
    list.put_dld_event(dld(1));
    list.put_tdc_event(tdc(2));
    list.put_weighted_event(WeightedEventRecord{0, 0, 0, 0, 7, 8, (int64_t{1} << 32) + 9, 3});
    list.put_dld_event(dld(4));
    // Nothing reaches the pipes before a flushing operation.
    EXPECT_EQ(pipe->calls, std::vector<std::string>{"new"});

    list.end_of_measurement();
    EXPECT_EQ(pipe->calls, (std::vector<std::string>{"new", "tdc2", "dld1", "dld4", "w7/9/3", "push"}));
}

TEST(BufferPipeList, a_full_batch_is_delivered_at_once) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto pipe = RecordingPipe::open(list);
    for (uint32_t i = 0; i < BufferPipeList::kBatchSize - 1; ++i) list.put_dld_event(dld(i));
    EXPECT_TRUE(pipe->calls.empty());
    list.put_dld_event(dld(999));
    ASSERT_EQ(pipe->calls.size(), BufferPipeList::kBatchSize);
    EXPECT_EQ(pipe->calls.back(), "dld999");

    // 127 events, then the end: all before the hand-over.
    pipe->calls.clear();
    for (uint32_t i = 0; i < BufferPipeList::kBatchSize - 1; ++i) list.put_dld_event(dld(i));
    list.end_of_measurement();
    ASSERT_EQ(pipe->calls.size(), BufferPipeList::kBatchSize);
    EXPECT_EQ(pipe->calls.back(), "push");
}

TEST(BufferPipeList, flushing_operations_deliver_earlier_events_first) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto pipe = RecordingPipe::open(list);
    for (auto* operation : std::vector<void (*)(BufferPipeList&)>{
             [](BufferPipeList& l) { l.tick(true); }, [](BufferPipeList& l) { l.put_statistics(nullptr); },
             [](BufferPipeList& l) { l.end_of_measurement(); }}) {
        pipe->calls.clear();
        list.put_tdc_event(tdc(5));
        operation(list);
        ASSERT_EQ(pipe->calls.size(), 2u);
        EXPECT_EQ(pipe->calls[0], "tdc5");
    }
    // The reserved operations reach the pipes, which ignore them.
    pipe->calls.clear();
    list.forward_reserved_a(1, 2);
    EXPECT_EQ(pipe->calls, std::vector<std::string>{"reserved"});
}

TEST(BufferPipeList, read_and_close_of_unknown_ids) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    void* buffer = nullptr;
    EXPECT_EQ(list.read_pipe(5, &buffer, 0), -10);
    EXPECT_EQ(list.read_pipe(-10, &buffer, 0), -10);
    list.close_pipe(5);
    list.close_pipe(-10);

    auto pipe = RecordingPipe::open(list);
    EXPECT_EQ(list.read_pipe(pipe->id(), &buffer, 0), -17);
    list.end_of_measurement();
    EXPECT_EQ(list.read_pipe(pipe->id(), &buffer, 0), 0);
    EXPECT_EQ(buffer, pipe.get());
}

TEST(BufferPipeList, a_closed_pipe_receives_nothing) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto pipe = RecordingPipe::open(list);
    list.close_pipe(pipe->id());
    EXPECT_EQ(list.active_pipe_count(), 0u);
    list.start_of_measurement();
    list.end_of_measurement();
    EXPECT_TRUE(pipe->calls.empty());
}

TEST(BufferPipeList, a_lost_device_hands_over_every_buffer_and_reads_report_it) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto waiting = RecordingPipe::open(list);
    auto queued = RecordingPipe::open(list);
    list.end_of_measurement(); // `queued` has a buffer ready

    void* buffer = nullptr;
    auto reader = std::async(std::launch::async, [&] {
        void* out = nullptr;
        // Drain the buffer of the last measurement, then wait without limit.
        list.read_pipe(waiting->id(), &out, 0);
        return list.read_pipe(waiting->id(), &out, 0x7fffffff);
    });
    // The reader is inside its second read once it waits.
    ASSERT_TRUE(waiting->wait_until_reading(2));

    list.device_lost();
    EXPECT_EQ(reader.get(), -90);
    EXPECT_EQ(list.read_pipe(queued->id(), &buffer, 0), -90);
    EXPECT_TRUE(list.lost());

    // Nothing reaches the retired pipes, a second report changes nothing and
    // closing finds nothing to free.
    queued->calls.clear();
    list.device_lost();
    list.start_of_measurement();
    list.put_dld_event(dld(1));
    list.end_of_measurement();
    EXPECT_TRUE(queued->calls.empty());
    list.close_pipe(queued->id());
    EXPECT_EQ(queued.use_count(), 2);
}

// The loss arrives on the FPGA reader thread while the data-processing
// thread keeps delivering: a pipe's last hand-over is the last thing it
// receives, as a callback pipe's client must not see events after the end.
TEST(BufferPipeList, a_delivery_overlapping_a_lost_device_never_reaches_a_pipe_after_its_last_hand_over) {
    for (int round = 0; round < 300; ++round) {
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto pipe = RecordingPipe::open(list);
        std::atomic<bool> delivering{false};
        std::thread processing([&] {
            list.start_of_measurement();
            for (uint32_t i = 0; !list.lost() || i % BufferPipeList::kBatchSize != 0; ++i) {
                list.put_dld_event(dld(i));
                delivering.store(true);
            }
        });
        while (!delivering.load()) std::this_thread::yield();
        list.device_lost();
        processing.join();
        ASSERT_FALSE(pipe->calls.empty());
        ASSERT_EQ(pipe->calls.back(), "push") << "round " << round;
    }
}

TEST(BufferPipeList, aborted_reads_wake_a_waiting_reader_and_refuse_later_reads_with_minus_10) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto waiting = RecordingPipe::open(list);
    auto reader = std::async(std::launch::async, [&] {
        void* out = nullptr;
        return list.read_pipe(waiting->id(), &out, 0x7fffffff);
    });
    ASSERT_TRUE(waiting->wait_until_reading(1));

    list.abort_reads();
    EXPECT_EQ(reader.get(), -10);
    void* buffer = nullptr;
    list.end_of_measurement(); // a buffer would be ready
    EXPECT_EQ(list.read_pipe(waiting->id(), &buffer, 0), -10);
    EXPECT_FALSE(list.lost());
}

TEST(BufferPipeList, used_memory_pipes_keep_working_after_a_lost_device) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    unsigned last = 0;
    zk_pipe_used_mem_callbacks_params_t record{
        &last, [](void* priv, unsigned value) { *static_cast<unsigned*>(priv) = value; }};
    list.open_pipe(ZK_PIPE_USED_MEM_CALLBACKS, &record);
    list.device_lost();
    list.used_mem(7);
    EXPECT_EQ(last, 7u);
}

TEST(BufferPipeList, concurrent_reads_and_closes_do_not_use_a_destroyed_pipe) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        void* buffer = nullptr;
        while (!stop.load())
            for (int32_t id = 0; id < 4; ++id) list.read_pipe(id, &buffer, 0);
    });
    for (int round = 0; round < 300; ++round) {
        std::vector<int32_t> ids;
        for (int i = 0; i < 4; ++i) ids.push_back(RecordingPipe::open(list)->id());
        for (int32_t id : ids) list.close_pipe(id);
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(list.active_pipe_count(), 0u);
}

// Creation by type number and depth code: which kinds exist, which records
// are refused, and that a refusal leaves nothing behind.
TEST(PipeCreation, unknown_types_and_depths_are_refused) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    zk_pipe_tdc_histo_params_t histo{};
    for (int32_t type : {8, 9, 15, 99, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(code_of([&] { list.open_pipe(type, &histo); }), -9000);
    }
    for (int32_t depth : {6, -1}) {
        histo.depth = depth;
        try {
            list.open_pipe(ZK_PIPE_TDC_HISTO, &histo);
            ADD_FAILURE() << "depth " << depth << " accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), -7);
            EXPECT_STREQ(e.what(), "udps\\ParamsDepthDispatcher[23]: Could not create BitSize object\n");
        }
    }
    EXPECT_EQ(list.active_pipe_count(), 0u);
    // No id was taken by the refusals.
    EXPECT_EQ(RecordingPipe::open(list)->id(), 0);
}

TEST(PipeCreation, unsupported_cell_types_have_their_own_messages) {
    struct Case {
        int32_t type;
        int32_t depth;
        const char* message;
    };
    const Case cases[] = {
        {ZK_PIPE_TDC_HISTO, ZK_DEPTH_F32, "BufferPipe[991]: float tdc histo not supported"},
        {ZK_PIPE_TDC_HISTO, ZK_DEPTH_F64, "BufferPipe[998]: double tdc histo not supported"},
        {ZK_PIPE_TDC_HISTO_TIME_STAMP, ZK_DEPTH_F32, "BufferPipe[1429]: double tdc histo not supported"},
        {ZK_PIPE_TDC_HISTO_TIME_STAMP, ZK_DEPTH_F64, "BufferPipe[1436]: double tdc histo not supported"},
        {ZK_PIPE_DLD_SUM_HISTO, ZK_DEPTH_F32, "BufferPipe[1357]: Float image 3d not supported"},
        {ZK_PIPE_DLD_SUM_HISTO, ZK_DEPTH_F64, "BufferPipe[1364]: Double sum histo not supported"},
        {ZK_PIPE_DLD_IMAGE_XY_EXT, ZK_DEPTH_F32, "BufferPipe[1501]: Double ext images not supported"},
        {ZK_PIPE_DLD_IMAGE_XY_EXT, ZK_DEPTH_F64, "BufferPipe[1509]: Double ext images not supported"},
    };
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        zk_pipe_dld_image_xy_ext_params_t record{};
        record.image.depth = c.depth;
        try {
            list.open_pipe(c.type, &record);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), -7);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(PipeCreation, callback_records_without_their_required_parts_are_refused) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    const zk_pipe_user_callbacks_params_t* no_record = nullptr;
    zk_pipe_buffered_data_callbacks_params_t no_data{};
    zk_pipe_buffered_data_callbacks_params_t version_1{};
    version_1.data = [](void*, const zk_buffered_data*) {};
    version_1.version = 1;
    struct Case {
        int32_t type;
        void* params;
        const char* message;
    };
    const Case cases[] = {
        {ZK_PIPE_USER_CALLBACKS, &no_record, "BufferPipe[878]: Bad user pipe parameter structure"},
        {ZK_PIPE_BUFFERED_DATA_CALLBACKS, &no_data,
         "BufferPipe[893]: Bad user pipe parameters. 'data' (pointer to callback function) is null"},
        {ZK_PIPE_BUFFERED_DATA_CALLBACKS, &version_1,
         "BufferPipe[897]: Bad user pipe parameters. 'version' must be 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            list.open_pipe(c.type, c.params);
            ADD_FAILURE() << "created";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), -7);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    for (int32_t type : {ZK_PIPE_USER_CALLBACKS, ZK_PIPE_BUFFERED_DATA_CALLBACKS})
        EXPECT_EQ(code_of([&] { list.open_pipe(type, nullptr); }), -7);
    EXPECT_EQ(list.active_pipe_count(), 0u);
    // No id was used up.
    EXPECT_EQ(RecordingPipe::open(list)->id(), 0);
}

TEST(PipeCreation, a_missing_record_is_refused_not_followed) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    for (int32_t type : {ZK_PIPE_TDC_HISTO, ZK_PIPE_DLD_IMAGE_XY, ZK_PIPE_USED_MEM_CALLBACKS}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(code_of([&] { list.open_pipe(type, nullptr); }), -7);
    }
}

// A processing loop hands its events over in runs; every pipe must see
// exactly what the same events one by one would give it, batch boundaries
// and the interleaving with the other kind included, with one pipe (which
// takes a whole batch in one call) as with several (event by event).
TEST(BufferPipeList, runs_of_events_are_delivered_as_the_same_single_events) {
    std::vector<DldEventRecord> dlds;
    std::vector<TdcEventRecord> tdcs;
    for (uint32_t i = 0; i < 3 * BufferPipeList::kBatchSize; ++i) {
        dlds.push_back(dld(i));
        tdcs.push_back(tdc(1000 + i));
    }
    // Runs of TDC and DLD events, alternating, of lengths around the batch.
    const std::vector<size_t> runs = {1, 127, 3, 128, 200, 5, 129, 60};
    for (size_t pipes : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(pipes);
        BufferPipeList by_runs;
        by_runs.start_of_measurement(); // events count inside a measurement only
        BufferPipeList one_by_one;
        one_by_one.start_of_measurement(); // events count inside a measurement only
        std::vector<std::shared_ptr<RecordingPipe>> run_pipes, single_pipes;
        for (size_t p = 0; p < pipes; ++p) {
            run_pipes.push_back(RecordingPipe::open(by_runs));
            single_pipes.push_back(RecordingPipe::open(one_by_one));
        }
        size_t next_dld = 0, next_tdc = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            const size_t n = runs[r];
            if (r % 2 == 0) {
                by_runs.put_tdc_events(tdcs.data() + next_tdc, n);
                for (size_t k = 0; k < n; ++k) one_by_one.put_tdc_event(tdcs[next_tdc + k]);
                next_tdc += n;
            } else {
                by_runs.put_dld_events(dlds.data() + next_dld, n);
                for (size_t k = 0; k < n; ++k) one_by_one.put_dld_event(dlds[next_dld + k]);
                next_dld += n;
            }
            // The deliveries so far, after every run.
            for (size_t p = 0; p < pipes; ++p) ASSERT_EQ(run_pipes[p]->calls, single_pipes[p]->calls) << "run " << r;
        }
        by_runs.end_of_measurement();
        one_by_one.end_of_measurement();
        for (size_t p = 0; p < pipes; ++p) {
            EXPECT_EQ(run_pipes[p]->calls, single_pipes[p]->calls);
            EXPECT_EQ(run_pipes[p]->calls.size(), next_dld + next_tdc + 1);
        }
    }
}

namespace {

// Writes every event it takes into a log shared with other pipes, so that
// the order across pipes shows; may say it calls client code on events.
class SharedLogPipe final : public RecordingPipe {
public:
    SharedLogPipe(std::shared_ptr<udps::PipeIdPool> pool, std::vector<std::string>& log, bool calls_client)
        : RecordingPipe(std::move(pool)), log_(log), calls_client_(calls_client) {}

    void put_dld_event(const DldEventRecord& event) override {
        log_.push_back(std::to_string(id()) + ":" + std::to_string(event.dif1));
    }
    bool calls_client_on_events() const override { return calls_client_; }

private:
    std::vector<std::string>& log_;
    const bool calls_client_;
};

} // namespace

// While an open pipe calls client code on events, the client finds every
// other pipe as far as the event it was given: each event reaches every
// pipe before the next. Without one, a pipe takes the whole batch at once,
// also once such a pipe has been closed.
TEST(BufferPipeList, with_a_pipe_that_calls_the_client_each_event_reaches_every_pipe_before_the_next) {
    const std::vector<DldEventRecord> events = {dld(1), dld(2), dld(3)};
    // The events in the log's order, whichever pipe took each.
    const auto delivered = [](const std::vector<std::string>& log) {
        std::string order;
        for (const std::string& entry : log) order += entry.substr(entry.find(':') + 1);
        return order;
    };
    for (bool calls_client : {false, true}) {
        SCOPED_TRACE(calls_client);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        std::vector<std::string> log;
        std::vector<std::shared_ptr<SharedLogPipe>> pipes;
        for (bool client : {false, false, calls_client}) {
            pipes.push_back(std::make_shared<SharedLogPipe>(list.pipe_id_pool(), log, client));
            list.insert_pipe(pipes.back());
        }
        list.put_dld_events(events.data(), events.size());
        list.end_of_measurement();
        EXPECT_EQ(delivered(log), calls_client ? "111222333" : "123123123");

        list.close_pipe(pipes.back()->id());
        log.clear();
        list.start_of_measurement();
        list.put_dld_events(events.data(), events.size());
        list.end_of_measurement();
        EXPECT_EQ(delivered(log), "123123");
    }
}

// The processing loop makes TDC events only while some open pipe of the
// list takes them: not the images and the statistics, which ignore them;
// the TDC histogram, the callbacks and the event stream do. Asked after
// every open and close.
TEST(BufferPipeList, takes_tdc_events_while_an_open_pipe_takes_them) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    zk_pipe_dld_image_xy_params_t image{};
    image.depth = ZK_DEPTH_U32;
    image.channel = -1;
    image.binning = {1, 1, 1};
    image.roi_size = {16, 16, ~uint64_t{0}};
    zk_pipe_tdc_histo_params_t histo{};
    histo.depth = ZK_DEPTH_U32;
    histo.channel = -1;
    histo.binning = 1;
    histo.size = 16;
    zk_pipe_statistics_params_t statistics{};
    zk_pipe_user_callbacks_params_t callbacks{};
    const zk_pipe_user_callbacks_params_t* callbacks_address = &callbacks;
    zk_tdc_format format{};
    format.total_bits = 32;
    format.channel_offset = 28;
    format.channel_length = 4;
    format.time_data_length = 28;

    EXPECT_FALSE(list.takes_tdc_events());
    const int32_t xy = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &image);
    const int32_t stat = list.open_pipe(ZK_PIPE_STATISTICS, &statistics);
    EXPECT_FALSE(list.takes_tdc_events());
    struct Case {
        const char* pipe;
        std::function<int32_t()> open;
    };
    const Case cases[] = {
        {"TDC histogram", [&] { return list.open_pipe(ZK_PIPE_TDC_HISTO, &histo); }},
        {"user callbacks", [&] { return list.open_pipe(ZK_PIPE_USER_CALLBACKS, &callbacks_address); }},
        {"event stream",
         [&] {
             return udps::open_tdc_events_pipe(list, udps::make_stream_format_params<uint32_t>(format, false),
                                               std::make_shared<udps::Pipe>(size_t{1} << 12));
         }},
        {"another image", [&] { return list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &image); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pipe);
        const int32_t id = c.open();
        ASSERT_GE(id, 0);
        EXPECT_EQ(list.takes_tdc_events(), std::string(c.pipe) != "another image");
        list.close_pipe(id);
        EXPECT_FALSE(list.takes_tdc_events());
    }
    list.close_pipe(xy);
    list.close_pipe(stat);
    EXPECT_FALSE(list.takes_tdc_events());
    EXPECT_TRUE(RecordingPipe::open(list));
    EXPECT_TRUE(list.takes_tdc_events());
}
