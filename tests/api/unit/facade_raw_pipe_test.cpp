/*
 * Tests the raw pipe, which packs TDC events into words of the device's output format and hands
 * them to a client as bytes. The fixture sets a 32-bit format and opens the facade; a test then
 * opens the pipe, pushes hits through parts.output as the processing would, and reads them back
 * with tdc_pipe_read or get_next_data. Opening with size 0 means closing, and only one pipe can be
 * open at a time. Several tests block a reader on a second thread to see that a close or a lost
 * connection ends its wait.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "FakeDevice.h"

namespace {

// 32-bit TDC words: time data in bits 0-23, channel in bits 24-29.
zk_tdc_format tdc_format32(uint8_t flow_flags = 0) {
    zk_tdc_format f{};
    f.total_bits = 32;
    f.time_data_length = 24;
    f.channel_offset = 24;
    f.channel_length = 6;
    f.flow_flags = flow_flags;
    return f;
}

udps::TdcEventRecord hit(uint32_t channel, uint64_t time) {
    udps::TdcEventRecord event{};
    event.channel = channel;
    event.time_data = time;
    return event;
}

} // namespace

class RawPipeTest : public FacadeTest {
protected:
    void SetUp() override {
        // The format is read when the pipe opens, not here, so a test may still change it after
        // SetUp.
        parts.dld.format = tdc_format32();
        open();
    }

    // One measurement with the given hits, as the processing delivers it.
    void measure(std::initializer_list<udps::TdcEventRecord> hits) {
        parts.output->start_of_measurement();
        for (const auto& h : hits) parts.output->put_tdc_event(h);
        parts.output->end_of_measurement();
    }
};

TEST_F(RawPipeTest, opens_once_and_closes_once) {
    EXPECT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
    // A second open is refused with -16 while a pipe exists; size 0 closes, and closing or reading
    // with no pipe gives -10.
    EXPECT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), -16);
    EXPECT_EQ(facade->tdc_pipe_open(0, nullptr, nullptr), 0);
    EXPECT_EQ(facade->tdc_pipe_open(0, nullptr, nullptr), -10);
    char buffer[4];
    EXPECT_EQ(facade->tdc_pipe_read(buffer, sizeof buffer, 0), -10);
    EXPECT_EQ(facade->get_next_data(buffer, sizeof buffer, 0), -10);
    // Reopening works, and the stream pipe left the pipe list when closed.
    EXPECT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
}

TEST_F(RawPipeTest, events_arrive_as_words_of_the_output_format) {
    ASSERT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
    measure({hit(5, 0x12345), hit(1, 2)});
    uint32_t words[4] = {};
    // The buffer holds 16 bytes but two words are there, so the read returns 8 instead of waiting
    // for more. Channel 5 and time 0x12345 pack to 5 << 24 | 0x12345 = 0x05012345.
    EXPECT_EQ(facade->tdc_pipe_read(words, sizeof words, 0), 8);
    EXPECT_EQ(words[0], 0x05012345u);
    EXPECT_EQ(words[1], 0x01000002u);
    EXPECT_EQ(facade->tdc_pipe_read(words, sizeof words, 0), -17);
}

TEST_F(RawPipeTest, get_next_data_reports_what_is_left) {
    ASSERT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
    uint32_t word = 0;
    EXPECT_EQ(facade->get_next_data(&word, 4, 0), -1); // nothing came
    measure({hit(1, 1), hit(2, 2), hit(3, 3)});
    // The result is the number of bytes still waiting, not the number read: 12 came in, 4 are
    // taken, 8 remain. A 0 therefore means the last word was delivered, whereas an empty pipe
    // gives -1.
    EXPECT_EQ(facade->get_next_data(&word, 4, 0), 8);
    EXPECT_EQ(word, 0x01000001u);
    EXPECT_EQ(facade->get_next_data(&word, 4, 0), 4);
    EXPECT_EQ(facade->get_next_data(&word, 4, 0), 0);
    EXPECT_EQ(word, 0x03000003u);
}

TEST_F(RawPipeTest, closing_wakes_a_waiting_reader) {
    ASSERT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
    auto reader = std::async(std::launch::async, [&] {
        uint32_t word = 0;
        // Timeout -1 waits without limit, so a close that failed to wake the reader would hang
        // this test.
        return facade->get_next_data(&word, 4, -1);
    });
    // Give the reader time to start waiting; the result is the same if it
    // comes only after the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(facade->tdc_pipe_open(0, nullptr, nullptr), 0);
    const int result = reader.get();
    // A reader already waiting is woken with -2; one that arrives after the close finds no pipe
    // and gets -10.
    EXPECT_TRUE(result == -2 || result == -10) << result;
}

TEST_F(RawPipeTest, a_lost_connection_reaches_the_raw_pipe_reader) {
    ASSERT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
    auto reader = std::async(std::launch::async, [&] {
        uint32_t word = 0;
        return facade->get_next_data(&word, 4, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    parts.lose_connection();
    EXPECT_EQ(reader.get(), -90);
    char buffer[4];
    // The loss stays with the pipe: later reads fail at once with the same code.
    EXPECT_EQ(facade->tdc_pipe_read(buffer, sizeof buffer, 0), -90);

    // A pipe opened after the loss reports it too.
    EXPECT_EQ(facade->tdc_pipe_open(0, nullptr, nullptr), 0);
    EXPECT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
    EXPECT_EQ(facade->get_next_data(buffer, 4, 0), -90);
}

TEST_F(RawPipeTest, a_device_without_output_format_cannot_feed_it) {
    parts.dld.format_result = -10;
    EXPECT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), -10);
    parts.dld.format_result = 0;
    // This would give -16 if the failed open had left a pipe behind.
    EXPECT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
}

TEST_F(RawPipeTest, the_fill_level_callbacks_are_called) {
    int overflows = 0;
    // The lambda captures nothing so that it converts to a plain function pointer; the counter
    // travels through priv.
    zk_tdc_pipe_overflow_cb_t overflow{[](void* priv) { ++*static_cast<int*>(priv); }, &overflows};
    ASSERT_EQ(facade->tdc_pipe_open(8, nullptr, &overflow), 0);
    // Three 4-byte words make 12 bytes against a requested size of 8.
    measure({hit(1, 1), hit(2, 2), hit(3, 3)});
    EXPECT_GE(overflows, 1);
}

TEST_F(RawPipeTest, sixty_four_bit_and_flim_streams) {
    zk_tdc_format format = tdc_format32();
    format.total_bits = 64;
    parts.dld.format = format;
    parts.device_type = 4;
    ASSERT_EQ(facade->tdc_pipe_open(1024, nullptr, nullptr), 0);
    parts.output->flim_line_end(); // no stream marks in a FLIM device's stream
    measure({hit(1, 1)});
    uint64_t words[2] = {};
    // One event now fills 8 bytes with channel and time at the same bit positions; any mark from
    // flim_line_end would have made the read longer.
    EXPECT_EQ(facade->tdc_pipe_read(words, sizeof words, 0), 8);
    EXPECT_EQ(words[0], 0x01000001u);
}

TEST_F(RawPipeTest, opening_and_closing_from_many_threads_keeps_one_pipe) {
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // An open that meets another thread's pipe fails, which is fine here; only the
                // successes are counted.
                if (facade->tdc_pipe_open(64, nullptr, nullptr) == 0) ++opened;
                facade->tdc_pipe_open(0, nullptr, nullptr);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_GT(opened.load(), 0);
    // Each thread closes after each of its opens, so the last operation overall is a close and
    // nothing may be left open.
    EXPECT_EQ(facade->tdc_pipe_open(0, nullptr, nullptr), -10);
    EXPECT_EQ(static_cast<udps::BufferPipeList*>(parts.output)->active_pipe_count(), 0u);
}
