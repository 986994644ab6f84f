// Data processing zero on a 2D delay-line device whose words carry the
// positions themselves (the delay-line layout of DLD:SD_Format >= 0): word
// files on the simulated device, read back from an x-y image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "PositionWords.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

// Named one by one: a name another file of a unity batch also defines then
// fails to compile instead of quietly taking the other file's value.
using position_words::kOffset;
using position_words::kSide;
using position_words::position;

class DelayLineWords : public ::testing::Test {
protected:
    void TearDown() override {
        if (handle >= 0) {
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    CompletionRecorder completion;
    int handle = -1;
};

} // namespace

TEST_F(DelayLineWords, positions_in_data_words_fill_an_xy_image) {
    files.write("sim.txt",
                "FFFFFFFC\n" + position(10, 20, 30) + position(10, 20, 31) + position(30, 40, 32) + "FFFFFFF0\n");
    handle = zk_tdc_init_inifile(files.ini("[DLD]\nSD_Format=1\n", "2DDLD").c_str());
    ASSERT_GE(handle, 0);
    zk_tdc_format format{};
    ASSERT_EQ(zk_tdc_get_format2(handle, &format), 0);
    ASSERT_EQ(format.time_data_length, 0);
    ASSERT_EQ(format.dif1_length, 10);

    zk_pipe_dld_image_xy_params_t params{};
    params.depth = ZK_DEPTH_U32;
    params.channel = -1;
    params.binning = {1, 1, 1};
    params.roi_offset = {kOffset, kOffset, 0};
    params.roi_size = {kSide, kSide, UINT64_MAX};
    const int image = zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &params);
    ASSERT_GE(image, 0);

    ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
    ASSERT_TRUE(completion.wait_for(1));

    void* buffer = nullptr;
    ASSERT_GE(zk_pipe_read2(handle, image, &buffer, 10000), 0);
    ASSERT_NE(buffer, nullptr);
    const auto* cells = static_cast<const uint32_t*>(buffer);
    uint64_t total = 0;
    for (size_t k = 0; k < size_t{kSide} * kSide; ++k) total += cells[k];
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(cells[20 * kSide + 10], 2u);
    EXPECT_EQ(cells[40 * kSide + 30], 1u);
}
