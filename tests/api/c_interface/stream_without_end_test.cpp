// Measurements whose word stream brings no end the processing accepts after
// an interrupt. On the replaying transport module (device class 88) the
// stream simply stops after the interrupt's end sign, as a real detector's
// may, and the processing takes that sign for something else: the word
// after SubDeviceNumberFollow is a subdevice number, and a camera takes the
// word after a frame end as that frame's time stamp. The simulated device's
// camera and Counter1 replaying data words only are run the same way. In
// every case the interrupt must end the measurement once the processing has
// taken everything, and the next start must work.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

struct StreamWithoutEndCase {
    const char* name;
    const char* det_type;
    // On the replaying module rather than the simulated device.
    bool module;
    const char* words;
};

const StreamWithoutEndCase kStreamsWithoutEnd[] = {
    {"Counter1 on a module, end sign taken as a subdevice number", "Counter1", true,
     "00000001\n00000002\nFFFFFFF2\n"},
    {"camera on a module, end sign taken as a time stamp", "SRM", true, "00000001\nFFFFFFF8\n"},
    {"simulated camera, data words only", "SRM", false, "00000001\n00000002\n"},
    {"simulated Counter1, data words only", "Counter1", false, "00000001\n00000002\n"},
};

std::string ini_without_end(const SimulatedDeviceFiles& files, const StreamWithoutEndCase& c) {
    if (!c.module) return files.ini("", c.det_type);
    files.write("module.ini", "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=" + std::string(c.det_type) +
                                  "\ndev_class=88\nsn=\"words=" + files.path("sim.txt") + "\"\n[control]\n");
    return files.path("module.ini");
}

int device_status(int h) {
    int status = -1;
    const int result = zk_tdc_get_status2(h, &status);
    return result == 0 ? status : result;
}

// Two rounds of start, interrupt and end, on one device.
void interrupt_twice(const StreamWithoutEndCase& c) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", c.words);
    const int h = zk_tdc_init_inifile(ini_without_end(files, c).c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion(true); // acquisition-end notices aside
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);

    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(zk_tdc_start_measure2(h, 1000), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(device_status(h), 0) << "ended by itself";

        const auto interrupted = std::chrono::steady_clock::now();
        EXPECT_EQ(zk_tdc_interrupt2(h), 0);
        // The wait only guards against hangs; the end is due about a second
        // after the interrupt. The bound on the time taken is loose, since
        // sanitizers and busy machines slow everything.
        if (!completion.wait_for(round, std::chrono::seconds(30))) {
            ADD_FAILURE() << "the interrupt did not end the measurement";
            break;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5));
        EXPECT_EQ(completion.reasons().back(), ZK_REASON_USER_INTERRUPT);
        EXPECT_EQ(device_status(h), 1);
        EXPECT_EQ(zk_tdc_interrupt2(h), -11) << "nothing is left to stop";
    }
    // No second completion comes late for either measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    EXPECT_EQ(completion.reasons(), (std::vector<int>{ZK_REASON_USER_INTERRUPT, ZK_REASON_USER_INTERRUPT}));
}

TEST(StreamWithoutEnd, an_interrupt_ends_the_measurement_with_the_user_interrupt_reason_and_the_next_start_works) {
    for (const StreamWithoutEndCase& c : kStreamsWithoutEnd) {
        SCOPED_TRACE(c.name);
        interrupt_twice(c);
    }
}

} // namespace
