// Data processing one on a 2D delay-line device whose words are raw TDC hits
// (DLD:SD_Format negative): the quad finder turns the hits of channels 0 to
// 3 into positions, which reach an x-y image through the position stages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

constexpr uint32_t kSide = 1024;
// The position shift adds the pre-offsets of the default window
// (-DLD:TimeDif1Min, -DLD:TimeDif2Min).
constexpr uint32_t kOffset = 4096;

// A hit in the default layout of TDC:RD_Format 4: the channel in the top
// four bits, the time below.
std::string hit(uint32_t channel, uint32_t time) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X\n", (channel << 28) | time);
    return text;
}

} // namespace

TEST(ProcessingOneDelayLine, raw_hits_of_a_2d_delay_line_fill_the_xy_image_the_quad_finder_defines) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    // x = t0 - t1, y = t2 - t3, both sums within the window:
    // (1000, 400, 700, 500) is (600, 200); (2000, 1900, 1950, 1850) is
    // (100, 100); the last group lacks channels 2 and 3 and gives nothing.
    files.write("sim.txt", "FFFFFFFC\n" + hit(0, 1000) + hit(1, 400) + hit(2, 700) + hit(3, 500) + hit(0, 2000) +
                               hit(1, 1900) + hit(2, 1950) + hit(3, 1850) + hit(0, 3000) + hit(1, 2900) +
                               "FFFFFFF0\n");
    files.write("device.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") +
                                  "\n[device]\ndev_count=1\ndev_class=2\ndet_type=2DDLD\n[control]\nSimulation=1\n"
                                  "dpType=1\n[DLD]\nSD_Format=-1\nMultiHitDepth=0\n");
    const int handle = zk_tdc_init_inifile(files.path("device.ini").c_str());
    ASSERT_GE(handle, 0);

    zk_pipe_dld_image_xy_params_t params{};
    params.depth = ZK_DEPTH_U32;
    params.channel = -1;
    params.binning = {1, 1, 1};
    params.roi_offset = {kOffset, kOffset, 0};
    params.roi_size = {kSide, kSide, UINT64_MAX};
    const int image = zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &params);
    ASSERT_GE(image, 0);

    CompletionRecorder completion;
    ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
    ASSERT_TRUE(completion.wait_for(1));

    void* buffer = nullptr;
    ASSERT_GE(zk_pipe_read2(handle, image, &buffer, 10000), 0);
    ASSERT_NE(buffer, nullptr);
    const auto* cells = static_cast<const uint32_t*>(buffer);
    uint64_t total = 0;
    for (size_t k = 0; k < size_t{kSide} * kSide; ++k) total += cells[k];
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(cells[200 * kSide + 600], 1u);
    EXPECT_EQ(cells[100 * kSide + 100], 1u);
    EXPECT_EQ(zk_tdc_deinit2(handle), 0);
}
