// A detector on the USB 3 transport module (device:dev_class=601) over the
// module's simulated bridge, through the C interface: the library loads
// libzkDeviceClass6010.so from beside itself, brings the detector up,
// measures and closes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/CommandOutput.h"
#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// The scratch folder holds the simulated device's word file (sim.txt), the
// bridge's device list and the ini file.
class Usb3ModuleDevice : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZK_USB3_SIM", files.path("usb3.txt").c_str(), 1);
        devices("device SIM601\nwords sim.txt\n");
    }
    void TearDown() override { unsetenv("ZK_USB3_SIM"); }

    void devices(const std::string& text) const { files.write("usb3.txt", text + "transcript transcript.txt\n"); }

    std::string ini(const std::string& serial = "SIM601", const std::string& extra = "") const {
        files.write("usb3.ini", "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=601\nsn=\"serial=" +
                                    serial + "\"\n" + extra);
        return files.path("usb3.ini");
    }

    std::vector<std::string> transcript() const {
        std::ifstream file(files.path("transcript.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    bool in_transcript(const std::string& line) const {
        const auto lines = transcript();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    SimulatedDeviceFiles files;
};

TEST_F(Usb3ModuleDevice, measurements_end_with_reason_1_when_the_detector_sends_the_end_sign) {
    const int h = zk_tdc_init_inifile(ini().c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion;
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(zk_tdc_start_measure2(h, 100), 0) << round;
        ASSERT_TRUE(completion.wait_for(round)) << round;
        EXPECT_EQ(completion.reasons().back(), 1) << round;
        int status = -1;
        for (int i = 0; i < 400 && status != 1; ++i) {
            zk_tdc_get_status2(h, &status);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(status, 1) << round;
    }
    EXPECT_EQ(zk_tdc_deinit2(h), 0);

    // The words went through the module: starts were written, packets were
    // asked for and came whole, and the device was closed at the end.
    EXPECT_TRUE(in_transcript("write #2 0x02 {21, 4} -> FT_OK 8"));
    EXPECT_TRUE(in_transcript("write #2 0x02 {8, 1} -> FT_OK 8"));
    EXPECT_TRUE(in_transcript("read #2 0x82 1024 -> FT_OK 1024"));
    EXPECT_EQ(transcript().back(), "close #2 -> FT_OK");
}

TEST_F(Usb3ModuleDevice, an_interrupt_reaches_the_detector_and_ends_the_measurement_with_reason_2) {
    // Words without an end sign: only the interrupt ends the measurement.
    files.write("endless.txt", "FFFFFFFC\n00000011\n00000012\n");
    devices("device SIM601\nwords endless.txt\n");
    const int h = zk_tdc_init_inifile(ini().c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion;
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(h, 600000), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(completion.reasons().empty());
    EXPECT_EQ(zk_tdc_interrupt2(h), 0);
    ASSERT_TRUE(completion.wait_for(1));
    EXPECT_EQ(completion.reasons(), std::vector<int>{2});
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    EXPECT_TRUE(in_transcript("write #2 0x02 {21, 128} -> FT_OK 8"));
}

// The log level is fixed by the first message of a process, so the failing
// init whose messages are checked runs in a fresh copy of this program.
const int usb3_init_case = [] {
    if (const char* ini = std::getenv("ZK_USB3_INIT_CASE")) {
        std::fprintf(stderr, "[%d]", zk_tdc_init_inifile(ini));
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}();

TEST_F(Usb3ModuleDevice, a_serial_no_connected_device_has_fails_the_init_instead_of_opening_another) {
    const std::string path = ini("OTHER", "[control]\nLog1Level=ERROR\n");
    const std::string out =
        command_output("ZK_USB3_INIT_CASE='" + path + "' /proc/" + std::to_string(getpid()) + "/exe 2>&1");
    EXPECT_NE(out.find("[dev601] device with a given serial is not found"), std::string::npos) << out;
    EXPECT_NE(out.find("could not initialize module iface: device with a given serial is not found"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[-98]"), std::string::npos) << out;
    // Only the scan touched the device, and it was closed again.
    EXPECT_FALSE(in_transcript("get_timeout #2 0x82 -> FT_OK 5000"));
    EXPECT_EQ(transcript().back(), "close #1 -> FT_OK");
}

} // namespace
