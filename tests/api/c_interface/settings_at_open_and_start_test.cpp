// A setting reads the same when the device opens and at every measurement
// start, whether or not the debug level has the start read the configuration
// again: positions in the data words of a 2D delay-line device on the
// simulated device, read back from an x-y image after each of two starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>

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

struct Case {
    const char* name;
    const char* dld_lines; // appended to the [DLD] section
    uint32_t x;            // where the word (10, 20) lands
    uint32_t y;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Numbers are read as numbers: 2e1 is 20, -4.096e3 is -4096.
const Case kCases[] = {
    {"ShiftX_in_exponent_form", "ShiftX=2e1\n", 30, 20},
    {"ShiftY_in_exponent_form", "ShiftY=2e1\n", 10, 40},
    {"ShiftX_with_a_fraction", "ShiftX=15.9\n", 25, 20},
    {"TimeDif1Min_in_exponent_form", "TimeDif1Min=-4.096e3\n", 10, 20},
};

const int kDebugLevels[] = {0, 2};

class SettingsAtOpenAndStart : public ::testing::TestWithParam<std::tuple<Case, int>> {
protected:
    void TearDown() override {
        if (handle >= 0) {
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    CompletionRecorder completion{true};
    int handle = -1;
};

TEST_P(SettingsAtOpenAndStart, a_position_lands_in_the_same_cell_at_every_start) {
    const Case& c = std::get<0>(GetParam());
    const int level = std::get<1>(GetParam());
    files.write("sim.txt", "FFFFFFFC\n" + position(10, 20, 30) + "FFFFFFF0\n");
    const std::string extra = "DebugLevel=" + std::to_string(level) + "\n[DLD]\nSD_Format=1\n" + c.dld_lines;
    handle = zk_tdc_init_inifile(files.ini(extra, "2DDLD").c_str());
    ASSERT_GE(handle, 0);

    zk_pipe_dld_image_xy_params_t params{};
    params.depth = ZK_DEPTH_U32;
    params.channel = -1;
    params.binning = {1, 1, 1};
    params.roi_offset = {kOffset, kOffset, 0};
    params.roi_size = {kSide, kSide, UINT64_MAX};
    const int image = zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &params);
    ASSERT_GE(image, 0);
    ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);

    for (size_t start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
        ASSERT_TRUE(completion.wait_for(start));

        void* buffer = nullptr;
        ASSERT_GE(zk_pipe_read2(handle, image, &buffer, 10000), 0);
        ASSERT_NE(buffer, nullptr);
        const auto* cells = static_cast<const uint32_t*>(buffer);
        uint64_t total = 0;
        for (size_t k = 0; k < size_t{kSide} * kSide; ++k) total += cells[k];
        EXPECT_EQ(total, 1u);
        EXPECT_EQ(cells[c.y * kSide + c.x], 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsAtOpenAndStart,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kDebugLevels)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_at_debug_level_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
