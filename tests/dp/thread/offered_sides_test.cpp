// Which older loop the data-processing thread runs, by the sides its host
// offers: a loop whose side is missing is not set up, and the thread reports
// a failed activation rather than read a stream whose ends nobody decides.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceParams.h"
#include "dp/DataProcessingThread.h"
#include "dp/hr/Dld2HRLoop.h"
#include "dp/srm/SrmTestHost.h"
#include "dp/transform/iPositionTransformation.h"

namespace {

constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kEnd = 0xFFFFFFF0;

class StillTransformation : public dp::iPositionTransformation {
public:
    void apply(const dp::DelayLineSettings&, int&, int&, bool, int) override {}
    void reload() override {}
};

// A device of any kind that can offer every side the older loops take, and
// offers those a case names.
class SidesHost : public srm_test::SrmTestHost, public dp::iDelayLineSource {
public:
    int kind = vocabulary::kDevTypeSRM;
    dp::HostInterfaces offered;
    std::vector<int> activations;
    int failures = 0;

    int device_type() const override { return kind; }
    dp::HostInterfaces interfaces() override { return offered; }
    void report_activation(int processing) override { activations.push_back(processing); }
    void report_activation_failure() override { ++failures; }

    dp::DelayLineSettings delay_line_settings() const override { return {}; }
    dp::iPositionTransformation& transformation() override { return still_; }

private:
    StillTransformation still_;
};

enum Side : unsigned { kLoop = 1, kCamera = 2, kDelayLine = 4 };

struct SidesCase {
    const char* name;
    int kind;
    const char* dp_type;
    unsigned sides;
    int processing;
    // The kind's own loop runs; otherwise the set-up fails.
    bool own_loop;
};

class OfferedSides : public ::testing::TestWithParam<SidesCase> {};

TEST_P(OfferedSides, set_up_the_kinds_own_loop_or_fail) {
    const SidesCase& c = GetParam();
    SidesHost host;
    host.kind = c.kind;
    host.set("control:dpType", c.dp_type);
    if ((c.sides & kLoop) != 0) host.offered.loop = &host;
    if ((c.sides & kCamera) != 0) host.offered.camera = &host;
    if ((c.sides & kDelayLine) != 0) host.offered.delay_line = &host;
    host.feed<uint32_t>({kStart, kEnd});

    dp::run_data_processing(host);

    if (c.own_loop) {
        EXPECT_EQ(host.activations, std::vector<int>{c.processing});
        EXPECT_EQ(host.failures, 0);
        EXPECT_EQ(host.eom.ends, 1);
        ASSERT_FALSE(host.recorder.lines.empty());
        EXPECT_EQ(host.recorder.lines.front(), "start");
        EXPECT_EQ(host.recorder.lines.back(), "end");
    } else {
        // Nothing reads the stream without deciding its ends.
        EXPECT_EQ(host.activations, std::vector<int>{});
        EXPECT_EQ(host.failures, 1);
        EXPECT_EQ(host.eom.ends, 0);
        EXPECT_EQ(host.recorder.lines, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfferedSides,
    ::testing::Values(
        SidesCase{"camera_with_loop_and_camera_sides", vocabulary::kDevTypeSRM, "0", kLoop | kCamera, 0, true},
        SidesCase{"camera_without_its_camera_side", vocabulary::kDevTypeSRM, "0", kLoop | kDelayLine, 0, false},
        SidesCase{"camera_without_the_loop_side", vocabulary::kDevTypeSRM, "0", kCamera, 0, false},
        SidesCase{"counter1_with_the_loop_side", vocabulary::kDevTypeCounter1, "0", kLoop, 0, true},
        SidesCase{"counter1_without_the_loop_side", vocabulary::kDevTypeCounter1, "0", kCamera | kDelayLine, 0,
                  false},
        SidesCase{"hr_with_loop_and_delay_line_sides", vocabulary::kDevType2DDLDHR, "0", kLoop | kDelayLine, 0, true},
        SidesCase{"hr_without_its_delay_line_side", vocabulary::kDevType2DDLDHR, "0", kLoop | kCamera, 0, false},
        SidesCase{"hr_without_the_loop_side", vocabulary::kDevType2DDLDHR, "0", kDelayLine, 0, false},
        // Data processing zero and 2 need the zero side, which the loop side alone does not give.
        SidesCase{"zero_without_the_zero_side", vocabulary::kDevTypeTDC, "0", kLoop | kCamera | kDelayLine, 0, false},
        SidesCase{"two_without_the_zero_side", vocabulary::kDevType2DDLD, "2", kLoop | kCamera | kDelayLine, 2,
                  false}),
    [](const ::testing::TestParamInfo<SidesCase>& info) { return std::string(info.param.name); });

} // namespace
