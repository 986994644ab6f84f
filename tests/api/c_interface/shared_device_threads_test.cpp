// Several client threads on one simulated device at once: the settings one
// thread writes and the values another reads must not race (run under
// ThreadSanitizer to see a race), and every call keeps its answer. Each start
// also re-reads the ini file and re-applies its settings (debug level 2).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

struct ClientCall {
    const char* name;
    // True when the call answered as it must; `round` varies the values.
    std::function<bool(int handle, int round)> call;
};

const ClientCall kCalls[] = {
    {"set_iteration_number", [](int h, int round) { return zk_tdc_set_iteration_number2(h, 1 + round % 3) == 1; }},
    {"start_measure",
     [](int h, int) {
         // Starts read the iteration count; a running measurement refuses.
         const int result = zk_tdc_start_measure2(h, 1);
         return result == 0 || result == -11;
     }},
    {"set_hardware_binning",
     [](int h, int round) {
         const zk3du_t binning{1, 1, round % 2 == 0 ? 1u : 2u};
         return zk_dld_set_hardware_binning(h, &binning) == 0;
     }},
    {"get_binsize",
     [](int h, int) {
         double binsize = 0.0;
         return zk_tdc_get_binsize2(h, &binsize) == 0 && binsize > 0.0;
     }},
    {"dld_properties",
     [](int h, int) {
         // The record's time bin comes from the device's bin size.
         zk_dld_properties_t properties{};
         return zk_tdc_get_device_properties2(h, 1, &properties) == 0 && properties.record_time_bin > 0.0;
     }},
    {"get_modulo",
     [](int h, int) {
         unsigned modulo = 0;
         return zk_tdc_get_modulo2(h, &modulo) == 0;
     }},
    {"set_modulo", [](int h, int round) { return zk_tdc_set_modulo2(h, static_cast<unsigned>(round)) == 0; }},
    {"auto_start_period",
     [](int h, int) {
         zk_auto_start_period_t period{};
         return zk_tdc_get_device_properties2(h, 4, &period) == 0;
     }},
    {"raw_pipe_open_close",
     [](int h, int) {
         // Opening the pipe reads the device kind that the FLIM set-up changes.
         return zk_tdc_pipe_open2(h, 4096, nullptr, nullptr) == 0 && zk_tdc_pipe_close2(h) == 0;
     }},
    {"set_flim_scanner", [](int h, int) { return zk_tdc_set_flim_scanner2(h, 1, 8, 8, 0, 0, nullptr) == 0; }},
};

TEST(SharedDeviceThreads, settings_and_queries_from_many_threads_keep_their_answers) {
    SimulatedDeviceFiles files;
    const std::string ini =
        files.ini("[TDC]\nExt_Gpx_Start=YES\nStart_Divider=4\n[control]\nDebugLevel=2\n", "2DDLD");
    const int h = zk_tdc_init_inifile(ini.c_str());
    ASSERT_GE(h, 0);

    constexpr int kRounds = 100;
    constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];
    std::atomic<int> failures[kCallCount] = {};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t c = 0; c < kCallCount; ++c) {
        threads.emplace_back([&, c] {
            while (!go) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
                if (!kCalls[c].call(h, round)) ++failures[c];
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();

    for (size_t c = 0; c < kCallCount; ++c) EXPECT_EQ(failures[c].load(), 0) << kCalls[c].name;
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

} // namespace
