// A 2DDLDHR detector on the simulated device: its raw hits reach the pipes as
// TDC events, the three quads' hits as one DLD event, and the measurement
// ends by its end sign or, when the stream only idles, by the Nop watchdog.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

// TDC words (no DLD position words), four channel bits above 28 time bits.
std::string ini_of(const SimulatedDeviceFiles& files, const std::string& tdc_lines,
                   const std::string& control_lines = "") {
    const std::string name = "hr.ini";
    files.write(name, "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") + "\n" + tdc_lines +
                          "[DLD]\nSD_Format=-1\n[device]\ndev_count=1\ndet_type=2DDLDHR\n[control]\nSimulation=1\n" +
                          control_lines);
    return files.path(name);
}

// Each quad's line ends: dif1 40, dif2 80, time sum 480.
constexpr uint32_t kQuadTimes[4] = {100, 60, 200, 120};

// One particle through quads 0 to 2 between a start and an end sign, as
// lines of a word file of the given width.
std::string particle_file(bool wide) {
    char line[40];
    auto word = [&](uint64_t value) {
        if (wide)
            std::snprintf(line, sizeof line, "%016llX\n", static_cast<unsigned long long>(value));
        else
            std::snprintf(line, sizeof line, "%08X\n", static_cast<unsigned>(value));
        return std::string(line);
    };
    const uint64_t sign_base = wide ? ~uint64_t{0} - 0xF : uint64_t{0xFFFFFFF0};
    std::string text = word(sign_base | 0xC);
    for (uint32_t channel = 0; channel < 12; ++channel)
        text += word((uint64_t{channel} << 28) | kQuadTimes[channel & 3]);
    return text + word(sign_base);
}

template <class Cell>
std::vector<Cell> cells_of(int h, int pipe, size_t count) {
    void* buffer = nullptr;
    EXPECT_GE(zk_pipe_read2(h, pipe, &buffer, 20000), 0);
    if (buffer == nullptr) return {};
    const auto* cells = static_cast<const Cell*>(buffer);
    return std::vector<Cell>(cells, cells + count);
}

struct WidthCase {
    const char* name;
    bool wide;
    const char* tdc_lines;
};

TEST(Dld2HRProcessing, a_particle_reaches_the_pipes_as_tdc_events_and_one_dld_event_and_the_measurement_ends) {
    const WidthCase cases[] = {{"32-bit words", false, ""}, {"64-bit words", true, "TimeTag=1\n"}};
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchCurrentDirectory scratch;
        SimulatedDeviceFiles files;
        files.write("sim.txt", particle_file(c.wide));
        const int h = zk_tdc_init_inifile(ini_of(files, c.tdc_lines).c_str());
        ASSERT_GE(h, 0);

        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = ZK_DEPTH_U32;
        histo.channel = -1;
        histo.binning = 1;
        histo.size = 256;
        const int histo_pipe = zk_pipe_open2(h, ZK_PIPE_TDC_HISTO, &histo);
        EXPECT_GE(histo_pipe, 0);
        // The hits of one channel, which carries line end 1 of quad 1.
        histo.channel = 5;
        const int channel_pipe = zk_pipe_open2(h, ZK_PIPE_TDC_HISTO, &histo);
        EXPECT_GE(channel_pipe, 0);

        // Every position of the detector, in cells of 1024 x 1024 time bins,
        // and the first 1024 time bins.
        zk_pipe_dld_image_xy_params_t image{};
        image.depth = ZK_DEPTH_U32;
        image.channel = -1;
        image.binning = {1024, 1024, 1024};
        image.roi_size = {64, 64, 1};
        const int image_pipe = zk_pipe_open2(h, ZK_PIPE_DLD_IMAGE_XY, &image);
        EXPECT_GE(image_pipe, 0);

        zk_pipe_statistics_params_t statistics{};
        const int statistics_pipe = zk_pipe_open2(h, ZK_PIPE_STATISTICS, &statistics);
        EXPECT_GE(statistics_pipe, 0);

        CompletionRecorder completion(true);
        ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(h, 600000), 0);
        ASSERT_TRUE(completion.wait_for(1)) << "the end sign did not end the measurement";
        EXPECT_EQ(completion.reasons(), std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE});

        const std::vector<uint32_t> histogram = cells_of<uint32_t>(h, histo_pipe, 256);
        const std::vector<uint32_t> channel5 = cells_of<uint32_t>(h, channel_pipe, 256);
        const std::vector<uint32_t> pixels = cells_of<uint32_t>(h, image_pipe, 64 * 64);
        const std::vector<statistics_t> block = cells_of<statistics_t>(h, statistics_pipe, 1);
        EXPECT_EQ(zk_tdc_deinit2(h), 0);

        ASSERT_EQ(histogram.size(), 256u);
        for (uint32_t time : kQuadTimes) EXPECT_EQ(histogram[time], 3u) << time;
        EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), uint64_t{0}), 12u);
        ASSERT_EQ(channel5.size(), 256u);
        EXPECT_EQ(channel5[kQuadTimes[1]], 1u);
        EXPECT_EQ(std::accumulate(channel5.begin(), channel5.end(), uint64_t{0}), 1u);
        EXPECT_EQ(std::accumulate(pixels.begin(), pixels.end(), uint64_t{0}), 1u);
        // dif1 40 and dif2 80 from the window minimum -4096.
        ASSERT_EQ(pixels.size(), 64u * 64u);
        EXPECT_EQ(pixels[(4176 / 1024) * 64 + 4136 / 1024], 1u);

        ASSERT_EQ(block.size(), 1u);
        for (unsigned channel = 0; channel < 16; ++channel)
            EXPECT_EQ(block[0].words[channel], channel < 12 ? 1u : 0u) << channel;
        for (unsigned word : {512 / 4, 528 / 4, 544 / 4}) EXPECT_EQ(block[0].words[word], 1u) << word;
    }
}

// The histogram section's time offset and time modulo fold the event time
// (4 line ends, each shifted), DLD:ShiftX and DLD:ShiftY move the position.
TEST(Dld2HRProcessing, the_configured_time_offset_modulo_and_position_shifts_place_the_dld_event) {
    struct Case {
        const char* name;
        const char* keys;
        uint64_t time;   // 480 before the offset and the folding
        uint32_t x_cell; // of 1024 bins: 4136 before the shift
        uint32_t y_cell; // 4176 before the shift
    };
    const Case cases[] = {
        {"defaults", "", 480, 4, 4},
        // t = ((480 - 4 * 100) * 32 mod 1600) / 32 = 30.
        {"configured", "[histograms]\ntime_offset=100\ntime_modulo=1600\n[DLD]\nShiftX=2048\nShiftY=1024\n", 30, 6,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchCurrentDirectory scratch;
        SimulatedDeviceFiles files;
        files.write("sim.txt", particle_file(false));
        const int h = zk_tdc_init_inifile(ini_of(files, "", c.keys).c_str());
        ASSERT_GE(h, 0);
        // Cells of 1024 x 1024 positions at exactly the expected time.
        zk_pipe_dld_image_xy_params_t image{};
        image.depth = ZK_DEPTH_U32;
        image.channel = -1;
        image.binning = {1024, 1024, 1};
        image.roi_offset = {0, 0, c.time};
        image.roi_size = {64, 64, 1};
        const int image_pipe = zk_pipe_open2(h, ZK_PIPE_DLD_IMAGE_XY, &image);
        EXPECT_GE(image_pipe, 0);
        CompletionRecorder completion(true);
        ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(h, 600000), 0);
        ASSERT_TRUE(completion.wait_for(1)) << "the end sign did not end the measurement";
        const std::vector<uint32_t> pixels = cells_of<uint32_t>(h, image_pipe, 64 * 64);
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
        ASSERT_EQ(pixels.size(), 64u * 64u);
        EXPECT_EQ(std::accumulate(pixels.begin(), pixels.end(), uint64_t{0}), 1u);
        EXPECT_EQ(pixels[c.y_cell * 64 + c.x_cell], 1u);
    }
}

// A measurement that begins at its statistics block (no StartMeasure) counts
// only its own hits: its block does not carry the particle's channel counts
// and event count from the measurement before it, within one start of two
// iterations as in two starts.
TEST(Dld2HRProcessing, a_measurement_begun_by_its_statistics_block_reports_its_own_counts) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    std::string words = particle_file(false) + "FFFFFFFB\n";
    for (int n = 0; n < 64; ++n) words += "00000000\n";
    files.write("sim.txt", words + "FFFFFFF0\n");
    const int h = zk_tdc_init_inifile(ini_of(files, "").c_str());
    ASSERT_GE(h, 0);
    zk_pipe_statistics_params_t params{};
    const int statistics = zk_pipe_open2(h, ZK_PIPE_STATISTICS, &params);
    ASSERT_GE(statistics, 0);
    CompletionRecorder completion(true);
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_set_iteration_number2(h, 2), 1);
    ASSERT_EQ(zk_tdc_start_measure2(h, 600000), 0);
    ASSERT_TRUE(completion.wait_for(1)) << "the two end signs did not end the start";
    // The particle's block, then the second measurement's.
    const std::vector<statistics_t> first = cells_of<statistics_t>(h, statistics, 1);
    const std::vector<statistics_t> block = cells_of<statistics_t>(h, statistics, 1);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].words[544 / 4], 1u);
    ASSERT_EQ(block.size(), 1u);
    for (unsigned channel = 0; channel < 16; ++channel) EXPECT_EQ(block[0].words[channel], 0u) << channel;
    for (unsigned word : {512 / 4, 528 / 4, 544 / 4}) EXPECT_EQ(block[0].words[word], 0u) << word;
}

// The device measures, but its stream only idles: no start, no end sign.
TEST(Dld2HRProcessing, a_stream_of_nops_alone_ends_the_measurement_by_the_watchdog) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    files.write("sim.txt", "FFFFFFFE\n");
    const int h = zk_tdc_init_inifile(ini_of(files, "").c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion(true);
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    // Far longer than the test may take: only the watchdog can end it.
    ASSERT_EQ(zk_tdc_start_measure2(h, 600000), 0);
    EXPECT_TRUE(completion.wait_for(1)) << "the watchdog did not end the measurement";
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    EXPECT_EQ(completion.reasons(), std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE});
}

TEST(Dld2HRProcessing, the_device_opens_with_its_own_loop_and_says_so) {
    SimulatedDeviceFiles files;
    const std::string ini = ini_of(files, "", "Log1Level=INFO\n");
    const std::string out = stderr_of_child([&] {
        const int h = zk_tdc_init_inifile(ini.c_str());
        std::fprintf(stderr, "result=%d\n", h);
        if (h >= 0) zk_tdc_deinit2(h);
    });
    EXPECT_NE(out.find("result="), std::string::npos) << out;
    EXPECT_EQ(out.find("result=-"), std::string::npos) << out;
    EXPECT_NE(out.find("(II): data processing zero for 2DDLDHR\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("data processing zero activated"), std::string::npos) << out;
}

} // namespace
