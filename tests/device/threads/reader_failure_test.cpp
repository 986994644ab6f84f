#include <gtest/gtest.h>

#include "device/threads/ReaderFixture.h"

// The ways a read can fail; each ends the reader after one report, and the
// data read before it has reached the pipe, also when it came in whole small
// blocks that the reader gathers before it hands them on.
TEST(FpgaReaderFailure, failed_read_is_reported_once_and_ends_the_reader) {
    struct Case {
        const char* name;
        bool raises;
        int code;
        int reported;
        int block_size;
    };
    for (const Case& c :
         {Case{"negative result", false, -2, -2, 4096}, Case{"connection lost raised", true, 0, -90, 4096},
          Case{"negative result after a whole block", false, -2, -2, 10},
          Case{"connection lost raised after a whole block", true, 0, -90, 10}}) {
        SCOPED_TRACE(c.name);
        ReaderRig rig(1 << 16, c.block_size);
        rig.reads.push_bytes(counting_bytes(10));
        if (c.raises)
            rig.reads.push_raise();
        else
            rig.reads.push_failure(c.code);
        rig.reads.push_bytes(counting_bytes(10, 10)); // never read
        rig.reader->start_measure(10);

        EXPECT_EQ(rig.drain(10), counting_bytes(10));
        ASSERT_TRUE(eventually([&] { return rig.reader->ended(); }));
        rig.reader->join();
        EXPECT_EQ(rig.errors.codes(), std::vector<int>{c.reported});
        EXPECT_FALSE(rig.reads.drained());
        // The control thread must not block on a dead reader.
        EXPECT_EQ(rig.reader->stop_requested(), 0);
    }
}

TEST(FpgaReaderFailure, connection_lost_while_answering_a_stop_still_answers_and_ends_the_reader) {
    ReaderRig rig;
    rig.reader->start_measure(10);
    ASSERT_TRUE(eventually([&] { return rig.reader->running(); }));
    rig.gpx.counter_raises = true;

    EXPECT_EQ(rig.reader->stop_requested(), -1);
    ASSERT_TRUE(eventually([&] { return rig.reader->ended(); }));
    rig.reader->join();
    EXPECT_EQ(rig.errors.codes(), std::vector<int>{-90});
}

TEST(FpgaReaderFailure, failed_start_is_not_reported_and_the_reader_runs_on) {
    ReaderRig rig;
    rig.gpx.set_timer_raises = true;
    rig.reads.push_bytes(counting_bytes(12));
    rig.reader->start_measure(10);

    EXPECT_EQ(rig.drain(12), counting_bytes(12));
    EXPECT_TRUE(rig.reader->running());
    EXPECT_TRUE(rig.errors.codes().empty());
    EXPECT_FALSE(rig.reader->ended());
}

// The device's connection-loss path: the acceptor removes the byte pipe while
// the data processing waits in it; that read ends with -10 and the reader
// never touches the pipe again.
TEST(FpgaReaderFailure, acceptor_may_remove_the_pipe_while_the_data_processing_waits_in_it) {
    class RemovingAcceptor : public device::iFpgaErrorAcceptor {
    public:
        std::unique_ptr<Pipe3> pipe = std::make_unique<Pipe3>(1024);
        std::atomic<int> code{0};
        int fpga_error(int failed) override {
            code = failed;
            pipe.reset();
            return 0;
        }
    };
    RemovingAcceptor acceptor;
    Pipe3* pipe = acceptor.pipe.get();
    ScriptedReads reads;
    FakeGpx gpx;
    auto fpga = std::make_shared<FakeFpga>();
    fpga->buffer_size_value = 64;
    fpga->read_script = [&](void* buffer, int size) { return reads.read(buffer, size); };

    std::atomic<int> processing_result{1};
    std::thread processing([&] {
        uint8_t buffer[64];
        processing_result = pipe->read(buffer, sizeof buffer, 0x7fffffff);
    });
    ASSERT_TRUE(eventually([&] { return pipe->reader_waiting(); }));

    device::FpgaReader reader(fpga, gpx, *pipe, nullptr, acceptor);
    reader.start_thread();
    reads.push_failure(-5);
    reader.start_measure(1);
    processing.join();
    reader.join();

    EXPECT_EQ(processing_result.load(), -10);
    EXPECT_EQ(acceptor.code.load(), -5);
    EXPECT_EQ(acceptor.pipe, nullptr);
}
