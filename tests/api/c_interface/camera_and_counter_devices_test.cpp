// Camera (SRM) and Counter1 devices through the C interface with the
// simulated device: their words reach the camera pipes, the TDC histogram
// and the statistics.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// Runs one measurement of the word file and waits for its end.
void measure(int handle) {
    CompletionRecorder completion(true);
    ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
    ASSERT_TRUE(completion.wait_for(1)) << "the measurement does not end";
}

TEST(CameraDevice, delivers_its_frame_and_an_empty_blob_list_to_the_camera_pipes) {
    SimulatedDeviceFiles files;
    // Start, frame start, ADC word, one word of four 8-bit pixels, line end,
    // frame end, time stamp, end.
    files.write("sim.txt", "FFFFFFFC\nFFFFFFF6\n00001234\n04030201\nFFFFFFF9\nFFFFFFF8\n0000BEEF\nFFFFFFF0\n");
    const int h = zk_tdc_init_inifile(files.ini("", "SRM").c_str());
    ASSERT_GE(h, 0);
    const int frames = zk_pipe_open2(h, ZK_PIPE_CAM_FRAMES, nullptr);
    const int blobs = zk_pipe_open2(h, ZK_PIPE_CAM_BLOBS, nullptr);
    ASSERT_GE(frames, 0);
    ASSERT_GE(blobs, 0);
    measure(h);

    void* frame = nullptr;
    ASSERT_EQ(zk_pipe_read2(h, frames, &frame, 5000), 0);
    ASSERT_NE(frame, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(frame);
    uint32_t header_size;
    uint64_t stamp;
    uint16_t width;
    uint16_t height;
    uint16_t adc;
    std::memcpy(&header_size, bytes, 4);
    std::memcpy(&stamp, bytes + 8, 8);
    std::memcpy(&width, bytes + 16, 2);
    std::memcpy(&height, bytes + 18, 2);
    std::memcpy(&adc, bytes + 24, 2);
    EXPECT_EQ(header_size, 32u);
    EXPECT_EQ(stamp, 0xBEEFu);
    // The simulated device has no sensor region: the whole 4096 × 4096 grid.
    EXPECT_EQ(width, 4096);
    EXPECT_EQ(height, 4096);
    EXPECT_EQ(adc, 0x9234);
    EXPECT_EQ(bytes[26], 0);     // 8-bit pixels
    EXPECT_EQ(bytes[27] & 1, 1); // pixels follow
    EXPECT_EQ(std::vector<unsigned char>(bytes + 32, bytes + 37), (std::vector<unsigned char>{1, 2, 3, 4, 0}));

    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(zk_pipe_read2(h, blobs, &block, 5000), 0);
    EXPECT_EQ(block, nullptr);
    // One frame per measurement.
    EXPECT_EQ(zk_pipe_read2(h, frames, &frame, 0), -17);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

TEST(Counter1Device, counts_become_tdc_events_with_the_channel_in_the_time) {
    struct Case {
        const char* name;
        const char* device_lines;
        const char* words;
        std::vector<uint32_t> histogram; // cells 0 to 23
        uint32_t total;
    };
    std::vector<uint32_t> thirty_two(24, 0);
    thirty_two[8] = 1; // time unit 1, channel 0: one count
    thirty_two[9] = 2; // channel 1: two counts
    std::vector<uint32_t> sixteen(24, 0);
    sixteen[20] = 3; // time unit 5, channel 0: three counts
    // The loop reads the stream in 64-bit units: a Nop completes the last.
    const Case cases[] = {
        {"32-bit protocol", "", "FFFFFFFC\n00000021\nFFFFFFF0\nFFFFFFFE\n", thirty_two, 3},
        {"16-bit protocol", "[Counter1]\nProtocol=1\n", "FFFFFFFC\n00050003\nFFFFFFF0\nFFFFFFFE\n", sixteen, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceFiles files;
        files.write("sim.txt", c.words);
        const int h = zk_tdc_init_inifile(files.ini(c.device_lines, "COUNTER1").c_str());
        ASSERT_GE(h, 0);
        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = ZK_DEPTH_U32;
        histo.channel = -1;
        histo.binning = 1;
        histo.size = 24;
        const int histogram = zk_pipe_open2(h, ZK_PIPE_TDC_HISTO, &histo);
        zk_pipe_statistics_params_t stats{};
        const int statistics = zk_pipe_open2(h, ZK_PIPE_STATISTICS, &stats);
        ASSERT_GE(histogram, 0);
        ASSERT_GE(statistics, 0);
        measure(h);

        void* cells = nullptr;
        ASSERT_GE(zk_pipe_read2(h, histogram, &cells, 5000), 0);
        ASSERT_NE(cells, nullptr);
        const auto* counts = static_cast<const uint32_t*>(cells);
        EXPECT_EQ(std::vector<uint32_t>(counts, counts + 24), c.histogram);
        void* block = nullptr;
        ASSERT_GE(zk_pipe_read2(h, statistics, &block, 5000), 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(static_cast<const statistics_t*>(block)->words[0], c.total);
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
}

// A stream that starts at its statistics block, with one count after the
// client's start: every measurement reports that one count, none carries
// the counts of the measurements before it.
TEST(Counter1Device, each_measurement_reports_its_own_count_also_when_it_starts_at_its_statistics) {
    SimulatedDeviceFiles files;
    std::string words = "00000001\nFFFFFFFB\n";
    for (int n = 0; n < 64; ++n) words += "0000000" + std::string(1, "0123456789ABCDEF"[n % 16]) + "\n";
    // Not the end sign of the older sign set: the end is forced. A Nop
    // completes the last 64-bit unit.
    words += "FFFFFFF0\nFFFFFFFE\n";
    files.write("sim.txt", words);
    const int h = zk_tdc_init_inifile(files.ini("", "COUNTER1").c_str());
    ASSERT_GE(h, 0);
    zk_pipe_statistics_params_t stats{};
    const int statistics = zk_pipe_open2(h, ZK_PIPE_STATISTICS, &stats);
    ASSERT_GE(statistics, 0);
    for (int measurement = 1; measurement <= 3; ++measurement) {
        SCOPED_TRACE(measurement);
        measure(h);
        void* block = nullptr;
        ASSERT_GE(zk_pipe_read2(h, statistics, &block, 5000), 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(static_cast<const statistics_t*>(block)->words[0], 1u);
    }
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

} // namespace
