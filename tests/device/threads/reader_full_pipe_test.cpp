#include <gtest/gtest.h>

#include <future>

#include "device/threads/ReaderFixture.h"

namespace {

// A 16-byte pipe and one 64-byte block: the reader fills the pipe and must
// wait for the data processing to make room.
struct FullPipeRig : ReaderRig {
    FullPipeRig() : ReaderRig(16, 4096) {
        reads.push_bytes(counting_bytes(64));
        reader->start_measure(10);
    }
    void wait_until_refused(int times) {
        ASSERT_TRUE(eventually([&] { return consumer.short_writes.load() >= times; }));
    }
};

} // namespace

TEST(FpgaReaderFullPipe, reader_sleeps_on_a_full_pipe_instead_of_retrying_at_once) {
    FullPipeRig rig;
    rig.wait_until_refused(5);
    // Every refused write is followed by a wait for room (the one just made
    // may not have reached its wait yet).
    EXPECT_LE(rig.consumer.short_writes.load(), rig.consumer.room_waits.load() + 1);
    EXPECT_EQ(rig.pipe.available(), 16u);
    // Nothing is dropped: the whole block arrives once room is made.
    EXPECT_EQ(rig.drain(64), counting_bytes(64));
}

// The data processing waits for the stop before it drains the pipe (as when
// its buffer-full signal goes through the control thread): the reader must
// answer the stop while its block is still half written.
TEST(FpgaReaderFullPipe, stop_is_answered_while_the_pipe_is_full) {
    FullPipeRig rig;
    rig.gpx.start_counter = 3;
    rig.wait_until_refused(1);

    auto stop = std::async(std::launch::async, [&] { return rig.reader->stop_requested(); });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(stop.get(), 3);
    EXPECT_EQ(rig.drain(64), counting_bytes(64));
}

TEST(FpgaReaderFullPipe, terminate_is_obeyed_while_the_pipe_is_full) {
    FullPipeRig rig;
    rig.wait_until_refused(1);
    rig.reader->terminate();
    rig.reader->join();
    EXPECT_TRUE(rig.reader->ended());
    EXPECT_TRUE(rig.errors.codes().empty());
}

// Idle during a half-written block: the bytes already read from the device
// still reach the pipe, then the reader goes idle.
TEST(FpgaReaderFullPipe, idle_during_a_half_written_block_delivers_the_rest) {
    FullPipeRig rig;
    rig.wait_until_refused(1);
    rig.reader->send_idle();
    EXPECT_EQ(rig.drain(64), counting_bytes(64));
    EXPECT_EQ(rig.reader->stop_requested(), 0);
    EXPECT_FALSE(rig.reader->running());
}

TEST(FpgaReaderFullPipe, closed_pipe_drops_the_rest_of_the_block_instead_of_waiting_for_ever) {
    FullPipeRig rig;
    rig.wait_until_refused(1);
    rig.pipe.close();
    // The reader goes on with the next block and still obeys its commands.
    rig.reads.push_bytes(counting_bytes(4));
    ASSERT_TRUE(eventually([&] { return rig.reads.drained(); }));
    EXPECT_EQ(rig.reader->stop_requested(), 9); // the counter: still running
    EXPECT_TRUE(rig.reader->running());
}
