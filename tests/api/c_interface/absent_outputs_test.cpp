// Exports whose outputs the caller may leave out, and closing a raw event
// pipe that is not open, on the simulated device: the outputs given are
// written, the ones left out are skipped, and the answer stays a success;
// closing nothing is -10 like every other "none open".
#include <gtest/gtest.h>

#include <vector>

#include "OpenSimulatedDevice.h"
#include "zkTDC1.h"

namespace {

constexpr int kNoneOpen = -10;

using AbsentOutputs = OpenSimulatedDevice;

TEST_F(AbsentOutputs, closing_a_raw_event_pipe_that_is_not_open_is_refused_with_minus_10) {
    EXPECT_EQ(zk_tdc_pipe_open2(handle, 0, nullptr, nullptr), kNoneOpen);
    EXPECT_EQ(zk_tdc_pipe_close2(handle), kNoneOpen);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 4096, nullptr, nullptr), 0);
    EXPECT_EQ(zk_tdc_pipe_open2(handle, 0, nullptr, nullptr), 0);
    EXPECT_EQ(zk_tdc_pipe_open2(handle, 0, nullptr, nullptr), kNoneOpen);
    char buffer[16];
    EXPECT_EQ(zk_tdc_pipe_read2(handle, buffer, sizeof buffer, 0), kNoneOpen);
}

TEST_F(AbsentOutputs, camera_properties_without_an_output_answer_success) {
    for (const int type : {1, 2}) EXPECT_EQ(zk_tdc_cam_get_properties(handle, type, nullptr), 0) << type;
    int flags[3] = {-1, -1, -1};
    EXPECT_EQ(zk_tdc_cam_get_properties(handle, 1, flags), 0);
    for (const int flag : flags) EXPECT_TRUE(flag == 0 || flag == 1) << flag;
}

TEST_F(AbsentOutputs, corrections_are_written_only_to_the_outputs_given) {
    EXPECT_EQ(zk_tdc_get_corrections2(handle, nullptr, nullptr), 0);
    int count = -1;
    EXPECT_EQ(zk_tdc_get_corrections2(handle, &count, nullptr), 0);
    EXPECT_EQ(count, 16); // one per TDC channel
    std::vector<int> values(count, -7);
    EXPECT_EQ(zk_tdc_get_corrections2(handle, nullptr, values.data()), 0);
    EXPECT_EQ(values, std::vector<int>(count, 0)); // no shift was set
}

} // namespace
