#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "device/threads/ReaderFixture.h"

using Calls = std::vector<std::string>;

TEST(FpgaReaderCommands, stop_request_while_idle_is_answered_zero_without_touching_gpx) {
    ReaderRig rig;
    EXPECT_EQ(rig.reader->stop_requested(), 0);
    EXPECT_TRUE(rig.gpx.calls().empty());
    EXPECT_EQ(rig.reads.calls(), 0);
    EXPECT_FALSE(rig.reader->running());
}

TEST(FpgaReaderCommands, start_programs_the_gpx_and_streams_every_block_into_the_pipe) {
    ReaderRig rig;
    rig.reads.push_bytes(counting_bytes(100));
    rig.reads.push_bytes({}); // an empty read writes nothing
    rig.reads.push_bytes(counting_bytes(50, 100));
    rig.reader->start_measure(250);

    EXPECT_EQ(rig.drain(150), counting_bytes(150));
    EXPECT_TRUE(rig.reader->running());
    EXPECT_EQ(rig.gpx.calls(), (Calls{"set_timer 250", "start_reading"}));
    EXPECT_EQ(rig.prepared.get(), std::vector<int>{1});
}

TEST(FpgaReaderCommands, blocks_larger_than_the_read_size_are_read_in_pieces) {
    ReaderRig rig(1 << 16, 16);
    EXPECT_EQ(rig.reader->block_size(), 16);
    rig.reads.push_bytes(counting_bytes(16));
    rig.reads.push_bytes(counting_bytes(16, 16));
    rig.reader->start_measure(1);
    EXPECT_EQ(rig.drain(32), counting_bytes(32));
}

// Whole small blocks that keep coming, each after a pause, are gathered but
// go on once about a millisecond has passed since the first of them, not
// when the gathering buffer is full: each read takes at least 200 us, so a
// hand-over holds that first block and at most five more.
TEST(FpgaReaderCommands, slow_whole_blocks_go_on_within_the_gathering_time) {
    constexpr int kBlock = 512;
    std::atomic<int> blocks{0};
    ReaderRig rig(1 << 20, kBlock);
    rig.fpga->read_script = [&blocks](void* buffer, int size) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::memset(buffer, blocks++ & 0xFF, static_cast<size_t>(size));
        return size;
    };
    rig.reader->start_measure(1);
    ASSERT_TRUE(eventually([&] { return rig.consumer.writes >= 5; }));
    EXPECT_LE(rig.consumer.largest_write.load(), size_t{6 * kBlock});
    // Gathered: the clock is first looked at after the second block.
    EXPECT_GE(rig.consumer.largest_write.load(), size_t{2 * kBlock});
}

TEST(FpgaReaderCommands, timer_is_written_only_when_the_time_changed_since_the_last_start) {
    ReaderRig rig;
    rig.reader->start_measure(100);
    ASSERT_TRUE(eventually([&] { return rig.reader->running(); }));
    rig.reader->start_measure(100); // restart while running, same time
    rig.reader->start_measure(200); // restart while running, new time
    rig.reader->send_idle();
    // A stop queued behind the idle command finds the reader idle.
    // Commands are handled in order; idle answers a stop request with 0.
    ASSERT_EQ(rig.reader->stop_requested(), 0);
    rig.reader->start_measure(200); // from idle, same time as before
    rig.reader->send_idle();
    ASSERT_EQ(rig.reader->stop_requested(), 0);

    EXPECT_EQ(rig.gpx.calls(), (Calls{"set_timer 100", "start_reading", "start_reading", "set_timer 200",
                                      "start_reading", "start_reading"}));
    EXPECT_EQ(rig.prepared.get(), (std::vector<int>{1, 1, 1, 1}));
}

// Each start notes where its bytes begin in the stream: after every byte the
// device delivered before it, whether the reader was idle or still reading.
TEST(FpgaReaderCommands, each_start_notes_the_stream_offset_of_its_first_byte) {
    ReaderRig rig(1 << 16, 64);
    uint64_t first = 0;
    const auto noted = [&](uint64_t start) {
        return eventually([&] { return rig.ledger.newest_start(first) == start; });
    };

    rig.reader->start_measure(5);
    ASSERT_TRUE(noted(1));
    EXPECT_EQ(first, 0u);
    rig.reads.push_bytes(counting_bytes(64));
    rig.reads.push_bytes({});
    rig.reads.push_bytes(counting_bytes(30, 64)); // a short read
    ASSERT_EQ(rig.drain(94), counting_bytes(94));
    rig.reader->send_idle();
    ASSERT_EQ(rig.reader->stop_requested(), 0); // idle now

    // Queued while idle: read only after the next start has begun.
    rig.reads.push_bytes(counting_bytes(17, 94));
    rig.reader->start_measure(5);
    ASSERT_TRUE(noted(2));
    EXPECT_EQ(first, 94u);
    ASSERT_EQ(rig.drain(17), counting_bytes(17, 94));

    // A start while reading begins after what was read so far.
    rig.reader->start_measure(5);
    ASSERT_TRUE(noted(3));
    EXPECT_EQ(first, 111u);
}

TEST(FpgaReaderCommands, refused_timer_write_is_tried_again_at_the_next_start) {
    ReaderRig rig;
    rig.gpx.set_timer_result = -63;
    rig.reader->start_measure(100);
    rig.reader->send_idle();
    ASSERT_EQ(rig.reader->stop_requested(), 0);
    rig.gpx.set_timer_result = 0;
    rig.reader->start_measure(100);
    rig.reader->start_measure(100);
    rig.reader->send_idle();
    ASSERT_EQ(rig.reader->stop_requested(), 0);

    EXPECT_EQ(rig.gpx.calls(),
              (Calls{"set_timer 100", "start_reading", "set_timer 100", "start_reading", "start_reading"}));
}

TEST(FpgaReaderCommands, stop_request_while_running_interrupts_the_timer_and_answers_the_counter) {
    struct Case {
        uint32_t counter;
        int answer;
    };
    for (const Case& c : {Case{7, 7}, Case{0, 0}, Case{0xFFFFFFFF, -1}}) {
        SCOPED_TRACE(c.counter);
        ReaderRig rig;
        rig.gpx.start_counter = c.counter;
        rig.reader->start_measure(10);
        ASSERT_TRUE(eventually([&] { return rig.reader->running(); }));
        rig.gpx.clear_calls();

        EXPECT_EQ(rig.reader->stop_requested(), c.answer);
        EXPECT_EQ(rig.gpx.calls(), (Calls{"interrupt_timer", "get_start_measure_counter"}));
        // The reader keeps reading until it is sent idle.
        EXPECT_TRUE(rig.reader->running());
        rig.reads.push_bytes(counting_bytes(8));
        EXPECT_EQ(rig.drain(8), counting_bytes(8));
    }
}

TEST(FpgaReaderCommands, a_read_that_delivers_nothing_is_not_repeated_at_once) {
    // Declared before the rig: the reader thread counts into it until the
    // rig's destruction joins that thread.
    std::atomic<int> reads{0};
    ReaderRig rig;
    rig.fpga->read_script = [&](void*, int) {
        ++reads;
        return 0;
    };
    rig.reader->start_measure(10);
    ASSERT_TRUE(eventually([&] { return rig.reader->running(); }));

    // A reader that read again at once would make hundreds of thousands of
    // reads here; one that waits makes a few dozen. The bound only tells the
    // two apart.
    const int before = reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(reads - before, 200);

    // A command still cuts the wait short.
    EXPECT_EQ(rig.reader->stop_requested(), 9);
    EXPECT_TRUE(rig.reader->running());
}

TEST(FpgaReaderCommands, idle_command_stops_reading) {
    ReaderRig rig;
    rig.reader->start_measure(10);
    ASSERT_TRUE(eventually([&] { return rig.reader->running(); }));
    rig.reader->send_idle();
    EXPECT_EQ(rig.reader->stop_requested(), 0);
    EXPECT_FALSE(rig.reader->running());

    // Idle, the device is not read: queued data stays where it is.
    rig.reads.push_bytes(counting_bytes(4));
    EXPECT_EQ(rig.reader->stop_requested(), 0);
    EXPECT_FALSE(rig.reads.drained());
    EXPECT_EQ(rig.pipe.available(), 0u);
}

TEST(FpgaReaderCommands, terminate_ends_the_thread_idle_or_running) {
    for (bool running : {false, true}) {
        SCOPED_TRACE(running);
        ReaderRig rig;
        if (running) {
            rig.reader->start_measure(10);
            ASSERT_TRUE(eventually([&] { return rig.reader->running(); }));
        }
        rig.reader->terminate();
        rig.reader->join();
        EXPECT_TRUE(rig.reader->ended());
        EXPECT_TRUE(rig.errors.codes().empty());
        // Nobody is left to interrupt: answered at once, commands dropped.
        EXPECT_EQ(rig.reader->stop_requested(), 0);
        rig.reader->start_measure(10);
        EXPECT_FALSE(rig.reader->running());
    }
}

TEST(FpgaReaderCommands, destroying_the_reader_ends_its_thread) {
    ReaderRig rig;
    rig.reader->start_measure(10);
    ASSERT_TRUE(eventually([&] { return rig.reader->running(); }));
    rig.reader.reset(); // joins; a detached or leaked thread would keep reading
    const int calls = rig.reads.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.reads.calls(), calls);
}
