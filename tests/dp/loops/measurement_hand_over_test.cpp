/*
 * Checks the last step of a measurement: the statistics block and the end go to the pipes, the
 * block is copied to the client's buffer and the raw-word consumer, and the flags shared by the
 * device's threads are set. finish_measurement does all of it and clears the block afterwards,
 * while hand_over_measurement leaves out the copy and the clearing. Thread 0 delivers, but only
 * after the other threads' done flags in third_flags are set or the device goes. In one trigger
 * mode finish_measurement also writes the line correction table to a text file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "dp/loops/LoopTestHost.h"
#include "dp/loops/MeasurementHandOver.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

using loops_test::LoopTestHost;

// Only to detect a hang.
constexpr auto kHangLimit = std::chrono::seconds(60);

// With both flags the client buffer keeps back room for the marker and the whole block; with
// ZK_FLOW_STATISTICS alone the reserve is one word smaller.
constexpr uint8_t kBothFlows = ZK_FLOW_SEPARATORS | ZK_FLOW_STATISTICS;

// A measurement the device has started: its own done flag clear, the
// measurement active, a statistics value gathered.
void start_device_measurement(vocabulary::DLDCommonData& common, int index) {
    common.third_flags[static_cast<size_t>(index)] = 0;
    common.flag = 1;
    common.statistics.words[0] = 42;
}

TEST(FinishMeasurement, delivers_the_block_then_the_end_and_copies_the_block_to_the_client) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    std::vector<uint32_t> memory(1000);
    host.out_format.flow_flags = kBothFlows;
    ASSERT_EQ(host.words.set(memory.data(), 1000, host.out_format), 0);
    // Five words count as already written: the marker must land at index 5 and the 256 block words
    // at 6 to 261, which moves the index by 257 to 262.
    host.words.locked([](vocabulary::ClientWordBuffer::State& s) { s.write_index = 5; });
    start_device_measurement(common, 0);

    uint64_t scratch = 0;
    dp::finish_measurement(host, scratch);

    EXPECT_EQ(host.lines(), (std::vector<std::string>{"statistics 42 done2=1", "end"}));
    EXPECT_EQ(memory[5], 0xFFFFFFFBu);
    EXPECT_EQ(memory[6], 42u);
    EXPECT_EQ(host.words.state().write_index, 5u + 257u);
    EXPECT_EQ(common.statistics.words[0], 0u);
    EXPECT_EQ(common.flag, 0);
    EXPECT_EQ(common.third_flags[0], 1);
    EXPECT_EQ(host.buffer_full_calls, 0);
}

// The measurement is over: a block without room is left out of the buffer,
// not reported as a full buffer; the raw-word consumer still gets it.
TEST(FinishMeasurement, a_block_without_room_is_left_out_of_the_client_buffer) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.with_consumer = true;
    std::vector<uint32_t> memory(1000, 7);
    // Without the separator's word the reserve is one word short of the
    // marker and the block.
    host.out_format.flow_flags = ZK_FLOW_STATISTICS;
    ASSERT_EQ(host.words.set(memory.data(), 1000, host.out_format), 0);
    // 1000 words less the 256 reserved leave 744. With the index at that limit, marker and block
    // would take 744 + 257 = 1001 words, one more than the memory has.
    ASSERT_EQ(host.words.state().capacity, 744);
    host.words.locked([](vocabulary::ClientWordBuffer::State& s) { s.write_index = 744; });
    start_device_measurement(common, 0);

    uint64_t scratch = 0;
    dp::finish_measurement(host, scratch);

    EXPECT_EQ(host.lines(), (std::vector<std::string>{"statistics 42 done2=1", "end"}));
    EXPECT_EQ(host.buffer_full_calls, 0);
    // Nothing is written at all, not even the marker, so the client does not find a marker without
    // its block.
    EXPECT_EQ(memory, std::vector<uint32_t>(1000, 7));
    EXPECT_EQ(host.words.state().write_index, 744u);
    EXPECT_EQ(host.consumer.words32, std::vector<uint32_t>{0xFFFFFFFBu});
    EXPECT_EQ(host.consumer.blocks.size(), 1u);
    EXPECT_EQ(common.statistics.words[0], 0u);
}

TEST(FinishMeasurement, without_statistics_in_the_flow_the_block_reaches_only_the_pipes) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    std::vector<uint32_t> memory(1000, 7);
    host.with_consumer = true;
    // The consumer follows the same flow flag as the client buffer, so without ZK_FLOW_STATISTICS
    // it gets neither marker nor block.
    host.out_format.flow_flags = ZK_FLOW_SEPARATORS | ZK_FLOW_MILLISECONDS;
    ASSERT_EQ(host.words.set(memory.data(), 1000, host.out_format), 0);
    start_device_measurement(common, 0);

    uint64_t scratch = 0;
    dp::finish_measurement(host, scratch);

    EXPECT_EQ(host.lines(), (std::vector<std::string>{"statistics 42 done2=1", "end"}));
    EXPECT_EQ(memory, std::vector<uint32_t>(1000, 7));
    EXPECT_EQ(host.words.state().write_index, 0u);
    EXPECT_TRUE(host.consumer.words32.empty());
    EXPECT_TRUE(host.consumer.blocks.empty());
}

TEST(FinishMeasurement, a_64_bit_client_stream_gets_the_64_bit_marker_and_128_words) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    std::vector<uint64_t> memory(200, 1);
    host.out_format.total_bits = 64;
    host.out_format.flow_flags = kBothFlows;
    // The size is given in 32-bit units, so 400 stands for the 200 words of memory; the reserve is
    // one marker and 128 words, each with two statistics values.
    ASSERT_EQ(host.words.set(memory.data(), 400, host.out_format), 0);
    ASSERT_EQ(host.words.state().capacity, 200 - 129);
    start_device_measurement(common, 0);
    common.statistics.words[255] = 0xABCD;

    uint64_t scratch = 0;
    dp::finish_measurement(host, scratch);

    EXPECT_EQ(memory[0], 0xFFFFFFFFFFFFFFFBull);
    EXPECT_EQ(memory[1], 42u);
    // Value 255 is the upper half of the last pair (254 and 255), which sits at index 1 + 127 =
    // 128; the lower half is 0.
    EXPECT_EQ(memory[128], uint64_t{0xABCD} << 32);
    EXPECT_EQ(memory[129], 1u);
    EXPECT_EQ(host.words.state().write_index, 129u);
}

// A hand-over that leaves out the client stream and the block.
TEST(HandOverMeasurement, delivers_without_copying_or_clearing_the_block) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    std::vector<uint32_t> memory(1000, 7);
    host.with_consumer = true;
    host.out_format.flow_flags = kBothFlows;
    ASSERT_EQ(host.words.set(memory.data(), 1000, host.out_format), 0);
    start_device_measurement(common, 0);

    dp::hand_over_measurement(host);

    EXPECT_EQ(host.lines(), (std::vector<std::string>{"statistics 42 done2=1", "end"}));
    EXPECT_EQ(common.statistics.words[0], 42u);
    EXPECT_EQ(memory, std::vector<uint32_t>(1000, 7));
    EXPECT_TRUE(host.consumer.words32.empty());
    EXPECT_EQ(common.flag, 0);
    EXPECT_EQ(common.third_flags[0], 1);
}

// Thread 0 waits for thread 2 of the same device; thread 2 only marks itself
// done.
TEST(HandOverThreads, thread_0_delivers_once_thread_2_is_done) {
    for (bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finish_measurement" : "hand_over_measurement");
        vocabulary::DLDCommonData common;
        LoopTestHost own(common, 0);
        LoopTestHost second(common, 2);
        start_device_measurement(common, 0);
        // With this flag clear thread 0 has to wait; both hosts share one DLDCommonData, which is
        // how thread 2's hand-over reaches it.
        common.third_flags[2] = 0;

        auto hand_over = [finish](LoopTestHost& host) {
            uint64_t scratch = 0;
            if (finish) {
                dp::finish_measurement(host, scratch);
            } else {
                dp::hand_over_measurement(host);
            }
        };
        // Thread 0 may reach its wait before or after thread 2 finishes. Both orders must give the
        // same lines, since the done flag stays set and does not depend on a wake-up being caught.
        auto waiting = std::async(std::launch::async, [&] { hand_over(own); });
        hand_over(second);
        ASSERT_EQ(waiting.wait_for(kHangLimit), std::future_status::ready);
        waiting.get();

        EXPECT_TRUE(second.lines().empty());
        EXPECT_EQ(second.buffer_full_calls, 0);
        // The block reached the pipes after thread 2 was done.
        EXPECT_EQ(own.lines(), (std::vector<std::string>{"statistics 42 done2=1", "end"}));
        EXPECT_EQ(common.third_flags[0], 1);
        EXPECT_EQ(common.third_flags[2], 1);
        EXPECT_EQ(common.flag, 0);
    }
}

// Thread 2 neither delivers nor clears anything: the device stays active and the block keeps its
// 42, both left for thread 0.
TEST(HandOverThreads, thread_2_alone_sets_only_its_done_flag) {
    vocabulary::DLDCommonData common;
    LoopTestHost second(common, 2);
    start_device_measurement(common, 0);
    common.third_flags[2] = 0;

    uint64_t scratch = 0;
    dp::finish_measurement(second, scratch);

    EXPECT_TRUE(second.lines().empty());
    EXPECT_EQ(common.third_flags[2], 1);
    EXPECT_EQ(common.third_flags[0], 0);
    EXPECT_EQ(common.flag, 1);
    EXPECT_EQ(common.statistics.words[0], 42u);
}

// The device closes while thread 0 waits for a thread that will never
// finish: the wait ends and the thread can be joined.
TEST(HandOverThreads, a_waiting_hand_over_gives_up_when_the_device_goes) {
    vocabulary::DLDCommonData common;
    LoopTestHost own(common, 0);
    start_device_measurement(common, 0);
    common.third_flags[1] = 0;

    auto waiting = std::async(std::launch::async, [&] { dp::hand_over_measurement(own); });
    // Set before the broadcast, which is made with the mutex held: it cannot slip between a
    // waiter's check under that mutex and its sleep, which would leave the thread waiting.
    own.going = true;
    pthread_mutex_lock(&common.mutexes[0]);
    pthread_cond_broadcast(&common.condition);
    pthread_mutex_unlock(&common.mutexes[0]);
    ASSERT_EQ(waiting.wait_for(kHangLimit), std::future_status::ready);
    // Even a hand-over that gave up marks its own thread done.
    EXPECT_EQ(common.third_flags[0], 1);
}

// Takes only lines closed by a newline; a last piece without one is dropped, so "a\nb" gives just
// "a" and a missing final newline shows up as a short count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct LineFileCase {
    const char* name;
    int mode;
    uint16_t pixels;
    bool both_way;
    dp::LineCorrectionFile file;
    // Expected line count: one per pixel, doubled when both directions are scanned, as in 512 * 2
    // = 1024; 0 means that the file must not exist.
    size_t lines;
};

class LineCorrectionFileCases : public ::testing::TestWithParam<LineFileCase> {};

TEST_P(LineCorrectionFileCases, holds_one_value_per_pixel_and_direction) {
    const LineFileCase& c = GetParam();
    // line_cor.txt goes to the current directory, so the scratch directory must be in place before
    // the measurement is finished.
    ScratchCurrentDirectory scratch;
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.trigger_mode = c.mode;
    host.table.pixels_per_line = c.pixels;
    host.table.both_way_scan = c.both_way;
    // The table holds values for both directions in every case, so the one-way case shows that
    // writing stops after 512 of 1024.
    for (size_t n = 0; n < 2u * c.pixels; ++n) host.table.values.push_back(0.5 + static_cast<double>(n));

    uint64_t scratch_word = 0;
    dp::finish_measurement(host, scratch_word, c.file);

    EXPECT_EQ(host.lines().size(), 2u);
    if (c.lines == 0) {
        EXPECT_FALSE(scratch.has("line_cor.txt"));
        return;
    }
    const std::vector<std::string> lines = lines_of(scratch.read("line_cor.txt"));
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.front(), "0.500000");
    // Values count up from 0.5, so the last line tells how far the writing went: 1023.500000 for
    // 1024 lines, 511.500000 for 512.
    EXPECT_EQ(lines.back(), std::to_string(0.5 + static_cast<double>(c.lines - 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineCorrectionFileCases,
    ::testing::Values(LineFileCase{"both_way_512_pixels", vocabulary::kPixelTriggerTableFromDataFlowToFile, 512, true,
                                   dp::LineCorrectionFile::Write, 1024},
                      LineFileCase{"one_way_512_pixels", vocabulary::kPixelTriggerTableFromDataFlowToFile, 512, false,
                                   dp::LineCorrectionFile::Write, 512},
                      LineFileCase{"another_trigger_mode", vocabulary::kPixelTriggerTableFromDataFlow, 512, true,
                                   dp::LineCorrectionFile::Write, 0},
                      LineFileCase{"a_loop_that_writes_none", vocabulary::kPixelTriggerTableFromDataFlowToFile, 512,
                                   true, dp::LineCorrectionFile::Skip, 0}),
    [](const ::testing::TestParamInfo<LineFileCase>& info) { return std::string(info.param.name); });

TEST(LineCorrectionFileFailure, a_file_that_cannot_be_opened_is_reported_and_the_measurement_still_ends) {
    ScratchCurrentDirectory scratch;
    // A directory of the same name makes opening the file for writing fail.
    std::filesystem::create_directory(scratch.path() / "line_cor.txt");
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.trigger_mode = vocabulary::kPixelTriggerTableFromDataFlowToFile;
    host.table = {4, false, {1.0, 2.0, 3.0, 4.0}};
    start_device_measurement(common, 0);

    testing::internal::CaptureStdout();
    uint64_t scratch_word = 0;
    dp::finish_measurement(host, scratch_word);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Cannot open line_cor.txt\n");
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"statistics 42 done2=1", "end"}));
    EXPECT_EQ(common.third_flags[0], 1);
}

TEST(LineCorrectionFileFailure, a_table_shorter_than_the_scan_is_written_as_far_as_it_goes) {
    ScratchCurrentDirectory scratch;
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.trigger_mode = vocabulary::kPixelTriggerTableFromDataFlowToFile;
    // 512 pixels in both directions ask for 1024 values but the table has two; the writer must
    // stop at the table's end and not read past it.
    host.table = {512, true, {1.0, 2.0}};
    uint64_t scratch_word = 0;
    dp::finish_measurement(host, scratch_word);
    EXPECT_EQ(scratch.read("line_cor.txt"), "1.000000\n2.000000\n");
}

} // namespace
