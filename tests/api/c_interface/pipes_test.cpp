// Pipes through the C interface on the simulated device: ids, refusals and
// the results of zk_pipe_read2.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "CompletionRecorder.h"
#include "OpenSimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// The tests open pipes on one simulated device, read them with different time limits and close
// them, checking the id or error code each call returns. Fixture tests share the inherited handle
// and start with no pipe open, which is why the first id can be expected as 0; the tests outside
// the fixture open a device of their own. A read gives 0 for data, -17 when the time runs out, -10
// for a pipe that is closed or cannot be read, and -90 once the connection is lost. Measurements
// are awaited through a completion callback before their results are read.
class Pipes : public OpenSimulatedDevice {
protected:
    int open_statistics() {
        zk_pipe_statistics_params_t record{};
        return zk_pipe_open2(handle, ZK_PIPE_STATISTICS, &record);
    }
};

// Closed ids behave like a stack. Closing 0 and then 2 leaves 2 on top, so the next two opens give
// 2 and then 0, not the lowest free id first. The order of the closes therefore decides the ids
// expected below.
TEST_F(Pipes, ids_are_handed_out_from_0_and_the_last_closed_is_reused_first) {
    EXPECT_EQ(open_statistics(), 0);
    EXPECT_EQ(zk_pipe_open2(handle, ZK_PIPE_CAM_FRAMES, nullptr), 1);
    EXPECT_EQ(zk_pipe_open2(handle, ZK_PIPE_CAM_BLOBS, nullptr), 2);
    EXPECT_EQ(zk_pipe_close2(handle, 1), 0);
    EXPECT_EQ(open_statistics(), 1);
    EXPECT_EQ(zk_pipe_close2(handle, 0), 0);
    EXPECT_EQ(zk_pipe_close2(handle, 2), 0);
    EXPECT_EQ(open_statistics(), 2);
    EXPECT_EQ(open_statistics(), 0);

    // A used-memory pipe cannot be read, and its id is not given back when
    // it is closed.
    zk_pipe_used_mem_callbacks_params_t used_mem{};
    EXPECT_EQ(zk_pipe_open2(handle, ZK_PIPE_USED_MEM_CALLBACKS, &used_mem), 3);
    void* buffer = nullptr;
    // The pipe is still open here, yet the read gives the same -10 as a closed one.
    EXPECT_EQ(zk_pipe_read2(handle, 3, &buffer, 0), -10);
    EXPECT_EQ(zk_pipe_close2(handle, 3), 0);
    // With 0, 1 and 2 in use again and 3 retired, the next id is a fresh 4.
    EXPECT_EQ(open_statistics(), 4);
    EXPECT_EQ(zk_pipe_close2(handle, 77), 0); // unknown ids are no error
}

// No measurement is started, so the pipe has nothing to hand over: a limit of 0 returns at once
// and a limit of 20 waits first, both with -17. After the close the same read gives -10, so a
// caller can tell "nothing yet" from "no longer there".
TEST_F(Pipes, reads_time_out_and_report_closed_pipes) {
    const int id = open_statistics();
    ASSERT_GE(id, 0);
    void* buffer = nullptr;
    EXPECT_EQ(zk_pipe_read2(handle, id, &buffer, 0), -17);
    EXPECT_EQ(zk_pipe_read2(handle, id, &buffer, 20), -17);
    EXPECT_EQ(zk_pipe_close2(handle, id), 0);
    EXPECT_EQ(zk_pipe_read2(handle, id, &buffer, 0), -10);
}

TEST_F(Pipes, closing_a_pipe_wakes_a_reader_waiting_without_limit) {
    zk_pipe_tdc_histo_params_t histo{};
    histo.size = 16;
    // Three kinds of pipe are tried, because each must wake its own waiting reader. The braces
    // evaluate from left to right, so the ids follow this order.
    const int ids[] = {open_statistics(), zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo),
                       zk_pipe_open2(handle, ZK_PIPE_CAM_FRAMES, nullptr)};
    for (int id : ids) {
        SCOPED_TRACE(id);
        ASSERT_GE(id, 0);
        // The launch policy matters: a deferred task would not run until get(), and wait_for would
        // then never report it ready.
        auto reader = std::async(std::launch::async, [&] {
            void* buffer = nullptr;
            return zk_pipe_read2(handle, id, &buffer, 0xFFFFFFFFu);
        });
        // If the reader is late, the test still holds: it then finds the pipe already closed and
        // gets the same -10.
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // most likely waiting by now
        EXPECT_EQ(zk_pipe_close2(handle, id), 0);
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "hangs";
        EXPECT_EQ(reader.get(), -10);
    }
}

TEST_F(Pipes, deinit_wakes_a_reader_waiting_without_limit) {
    const int id = open_statistics();
    auto reader = std::async(std::launch::async, [&] {
        void* buffer = nullptr;
        return zk_pipe_read2(handle, id, &buffer, 0xFFFFFFFFu);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(zk_tdc_deinit2(handle), 0);
    // The handle belongs to the fixture, so the number of the closed device must not stay in it.
    handle = -1;
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "hangs";
    EXPECT_EQ(reader.get(), -10);
}

// A TDC histogram of no cells is a pipe like any other: it counts nothing
// and hands over one empty histogram per measurement.
TEST_F(Pipes, a_tdc_histogram_of_size_0_hands_over_an_empty_histogram) {
    std::vector<int> ids;
    // The depth sets the cell type, and each one must cope with zero cells, so one pipe per depth
    // is open during the same measurement.
    for (int32_t depth : {ZK_DEPTH_U8, ZK_DEPTH_U16, ZK_DEPTH_U32, ZK_DEPTH_U64}) {
        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = depth;
        histo.channel = -1;
        histo.size = 0;
        ids.push_back(zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo));
        ASSERT_GE(ids.back(), 0) << depth;
    }
    CompletionRecorder completion(true);
    ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
    ASSERT_TRUE(completion.wait_for(1));
    for (int id : ids) {
        SCOPED_TRACE(id);
        void* buffer = nullptr;
        // The first read takes the empty histogram and succeeds with 0. The second, without
        // waiting, gives -17, which shows that one measurement left exactly one histogram in the
        // pipe.
        EXPECT_EQ(zk_pipe_read2(handle, id, &buffer, 10000), 0);
        EXPECT_EQ(zk_pipe_read2(handle, id, &buffer, 0), -17);
    }
}

// The old interface's histogram pipe: one at a time, read without waiting.
TEST(OldInterfaceHistoPipe, opens_once_reads_and_closes) {
    SimulatedDeviceFiles files;
    ASSERT_GE(zk_tdc_init(files.ini().c_str()), 0);
    EXPECT_EQ(zk_tdc_open_histo_pipe(0, 16, 0, 1), 0);
    // A different channel mask does not make it a second pipe: while one is open the call is
    // refused with -11. The same arguments succeed further down, once the first is closed.
    EXPECT_EQ(zk_tdc_open_histo_pipe(0, 16, 0b1010, 1), -11);
    void* buffer = nullptr;
    EXPECT_EQ(zk_tdc_get_next_histo(&buffer), -17);
    EXPECT_EQ(zk_tdc_close_histo_pipe(), 0);
    EXPECT_EQ(zk_tdc_close_histo_pipe(), -10);
    // The per-channel form, with one histogram per channel of the mask.
    EXPECT_EQ(zk_tdc_open_histo_pipe(0, 16, 0b1010, 1), 0);
    EXPECT_EQ(zk_tdc_close_histo_pipe(), 0);
    EXPECT_EQ(zk_tdc_deinit(), 0);
}

// One call to zk_pipe_open2 and what it must give. The message is matched literally, bracketed
// number included, but without the level prefix, which the test adds.
struct Refusal {
    int type;
    int depth;
    int code;
    const char* message;
};

// Each refusal gives its code and logs its message at error level.
TEST(PipeRefusals, every_refused_type_and_depth_gives_its_code_and_message) {
    const Refusal cases[] = {
        {8, 0, -9000, "udps\\PipeTypeDispatcher[110]: Pipe type is not implemented"},
        {99, 0, -9000, "udps\\PipeTypeDispatcher[110]: Pipe type is not implemented"},
        {ZK_PIPE_TDC_HISTO, 6, -7, "udps\\ParamsDepthDispatcher[23]: Could not create BitSize object"},
        {ZK_PIPE_TDC_HISTO, -1, -7, "udps\\ParamsDepthDispatcher[23]: Could not create BitSize object"},
        {ZK_PIPE_TDC_HISTO, ZK_DEPTH_F32, -7, "BufferPipe[991]: float tdc histo not supported"},
        {ZK_PIPE_TDC_HISTO, ZK_DEPTH_F64, -7, "BufferPipe[998]: double tdc histo not supported"},
        {ZK_PIPE_TDC_HISTO_TIME_STAMP, ZK_DEPTH_F32, -7, "BufferPipe[1429]: double tdc histo not supported"},
        {ZK_PIPE_TDC_HISTO_TIME_STAMP, ZK_DEPTH_F64, -7, "BufferPipe[1436]: double tdc histo not supported"},
        {ZK_PIPE_DLD_SUM_HISTO, ZK_DEPTH_F32, -7, "BufferPipe[1357]: Float image 3d not supported"},
        {ZK_PIPE_DLD_SUM_HISTO, ZK_DEPTH_F64, -7, "BufferPipe[1364]: Double sum histo not supported"},
        {ZK_PIPE_DLD_IMAGE_XY_EXT, ZK_DEPTH_F32, -7, "BufferPipe[1501]: Double ext images not supported"},
        {ZK_PIPE_DLD_IMAGE_XY_EXT, ZK_DEPTH_F64, -7, "BufferPipe[1509]: Double ext images not supported"},
    };
    SimulatedDeviceFiles files;
    const std::string ini = files.ini("Log1Level=ERROR\n");
    // The child only prints, and the checks run afterwards on its text. The library's log and the
    // returned codes share stderr, so each message appears ahead of the code of its own call.
    const std::string out = stderr_of_child([&] {
        const int h = zk_tdc_init_inifile(ini.c_str());
        for (const Refusal& c : cases) {
            zk_pipe_dld_image_xy_ext_params_t record{}; // large enough for every record
            // The depth is written through the image record whatever the type, so the cases count
            // on the other records keeping theirs in the same place.
            record.image.depth = c.depth;
            std::fprintf(stderr, "[%d]\n", zk_pipe_open2(h, c.type, &record));
        }
        zk_tdc_deinit2(h);
    });
    size_t at = 0;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string line = std::string("(EE): ") + c.message;
        const size_t logged = out.find(line, at);
        ASSERT_NE(logged, std::string::npos) << out;
        const size_t code = out.find("[" + std::to_string(c.code) + "]\n", logged);
        ASSERT_NE(code, std::string::npos) << out;
        // The search goes on behind the code just found. The first two cases expect identical
        // text, and without this step the second would be satisfied by the line of the first.
        at = code;
    }
}

TEST(PipeRefusals, records_that_cannot_be_binned_are_refused) {
    SimulatedDeviceFiles files;
    const int h = zk_tdc_init_inifile(files.ini().c_str());
    ASSERT_GE(h, 0);
    zk_pipe_tdc_histo_params_t histo{};
    histo.size = 8; // all header with uint8 cells
    EXPECT_EQ(zk_pipe_open2(h, ZK_PIPE_TDC_HISTO_TIME_STAMP, &histo), -7);
    histo.size = 16;
    // The size is now acceptable, so the binning of 3 is what gets refused, with its own code -41
    // instead of -7.
    histo.binning = 3;
    EXPECT_EQ(zk_pipe_open2(h, ZK_PIPE_TDC_HISTO, &histo), -41);
    // These types need a record and refuse a null one, whereas the camera frame pipe below opens
    // without any.
    for (int type : {ZK_PIPE_TDC_HISTO, ZK_PIPE_STATISTICS, ZK_PIPE_TDC_HISTO_TIME_STAMP, ZK_PIPE_USED_MEM_CALLBACKS})
        EXPECT_EQ(zk_pipe_open2(h, type, nullptr), -7) << type;
    // Nothing was left behind: the first pipe gets id 0.
    EXPECT_EQ(zk_pipe_open2(h, ZK_PIPE_CAM_FRAMES, nullptr), 0);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// A detector behind a (fake) transport module whose reads fail after the
// measurement starts.
TEST(PipesOfALostDevice, read_reports_the_lost_connection) {
    SimulatedDeviceFiles files;
    files.write("module.ini",
                "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=92\nsn=\"gpx:read=-5:readok=2\"\n");
    const int h = zk_tdc_init_inifile(files.path("module.ini").c_str());
    ASSERT_GE(h, 0);
    zk_pipe_statistics_params_t record{};
    const int waiting = zk_pipe_open2(h, ZK_PIPE_STATISTICS, &record);
    const int idle = zk_pipe_open2(h, ZK_PIPE_CAM_FRAMES, nullptr);
    ASSERT_GE(waiting, 0);
    ASSERT_GE(idle, 0);
    // The reader has no time limit, so only the loss of the connection can end its wait. It needs
    // no pause before the start: a read that begins after the loss gives -90 as well, as the idle
    // pipe shows.
    auto reader = std::async(std::launch::async, [&] {
        void* buffer = nullptr;
        return zk_pipe_read2(h, waiting, &buffer, 0xFFFFFFFFu);
    });
    CompletionRecorder completion;
    EXPECT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    EXPECT_EQ(zk_tdc_start_measure2(h, 100), 0);
    // The start itself succeeds and the failure comes later, but completion is still reported.
    // Waiting for it ensures the loss has happened before the idle pipe is read.
    ASSERT_TRUE(completion.wait_for(1));
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "hangs";
    EXPECT_EQ(reader.get(), -90);
    void* buffer = nullptr;
    // Even a read that does not wait reports the loss here, where a working device would give -17.
    EXPECT_EQ(zk_pipe_read2(h, idle, &buffer, 0), -90);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

} // namespace
