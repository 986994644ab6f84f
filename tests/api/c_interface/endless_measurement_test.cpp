// Measurements whose word stream never brings the end the processing waits
// for: on the simulated device an interrupt ends them, and while a device's
// stream has nothing to give the library waits for data instead of
// spinning.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {


struct EndlessCase {
    const char* name;
    const char* words;
    const char* ini_extra;
};

const EndlessCase kEndless[] = {
    {"no iterations", "FFFFFFFC\n00000011\n00000012\nFFFFFFF0\n", "iterations=0\n"},
    {"end sign 15 with new signs, where it is a no-op", "FFFFFFFC\n00000011\n00000012\nFFFFFFFF\n",
     "[TDC]\nNewSigns=Y\n"},
    {"word file cut short by text that is not hexadecimal", "FFFFFFFC\n00000011\nnot hex\nFFFFFFF0\n", ""},
};

int status_of(int h) {
    int status = -1;
    const int result = zk_tdc_get_status2(h, &status);
    return result == 0 ? status : result;
}

TEST(EndlessMeasurement, an_interrupt_ends_it_with_the_user_interrupt_reason_and_the_device_goes_idle) {
    for (const EndlessCase& c : kEndless) {
        SimulatedDeviceFiles files;
        files.write("sim.txt", c.words);
        const int h = zk_tdc_init_inifile(files.ini(c.ini_extra).c_str());
        ASSERT_GE(h, 0) << c.name;
        CompletionRecorder completion(true); // acquisition-end notices aside
        ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0) << c.name;

        // The second round shows that the interrupt left no end behind that
        // would stop the next measurement at once.
        for (size_t round = 1; round <= 2; ++round) {
            ASSERT_EQ(zk_tdc_start_measure2(h, 10), 0) << c.name << ", round " << round;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(status_of(h), 0) << c.name << ", round " << round << ": ended by itself";
            EXPECT_EQ(completion.reasons().size(), round - 1) << c.name << ", round " << round;

            EXPECT_EQ(zk_tdc_interrupt2(h), 0) << c.name << ", round " << round;
            if (!completion.wait_for(round)) {
                ADD_FAILURE() << c.name << ", round " << round << ": the interrupt did not end it";
                break;
            }
            EXPECT_EQ(completion.reasons().back(), ZK_REASON_USER_INTERRUPT) << c.name << ", round " << round;
            EXPECT_EQ(status_of(h), 1) << c.name << ", round " << round;
            // Nothing is left to stop.
            EXPECT_EQ(zk_tdc_interrupt2(h), -11) << c.name << ", round " << round;
        }
        EXPECT_EQ(zk_tdc_deinit2(h), 0) << c.name;
        EXPECT_EQ(completion.reasons(), (std::vector<int>{ZK_REASON_USER_INTERRUPT, ZK_REASON_USER_INTERRUPT}))
            << c.name;
    }
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A device whose stream has nothing more to give while its measurement
// runs: the replaying transport module hands out its file once a start, as
// a detector does whose measurement brings no end the processing accepts.
// (The simulated device replays its file until the host ends the start, so
// its stream never rests.)
std::string module_ini(const SimulatedDeviceFiles& files, const EndlessCase& c) {
    files.write("module.ini", "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=88\nsn=\"words=" +
                                  files.path("sim.txt") + "\"\n[control]\n" + c.ini_extra);
    return files.path("module.ini");
}

TEST(EndlessMeasurement, an_idle_stream_is_waited_for_not_polled) {
    // The reads deliver nothing to process for as long as the measurement
    // runs; the library's threads must sleep meanwhile. A margin of a
    // quarter of the wall time only tells waiting from spinning. With the
    // new signs the processing ignores the word of all ones, and the stream
    // has nothing after it.
    for (const EndlessCase& c : {kEndless[0], kEndless[1]}) {
        SimulatedDeviceFiles files;
        files.write("sim.txt", c.words);
        const int h = zk_tdc_init_inifile(module_ini(files, c).c_str());
        ASSERT_GE(h, 0) << c.name;
        ASSERT_EQ(zk_tdc_start_measure2(h, 10), 0) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

        const double cpu_before = process_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double cpu = process_cpu_seconds() - cpu_before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();

        EXPECT_EQ(status_of(h), 0) << c.name;
        EXPECT_LT(cpu, wall / 4) << c.name << ": cpu " << cpu << " s in " << wall << " s";
        EXPECT_EQ(zk_tdc_interrupt2(h), 0) << c.name;
        EXPECT_EQ(zk_tdc_deinit2(h), 0) << c.name;
    }
}

} // namespace
