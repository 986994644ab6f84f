// The histogram of a measurement is queued before its completion callback:
// read with no time-out from inside the callback, many times over, on
// several simulated devices at once (through the older loop and through the
// processing chain) while other client threads keep calling into them. Run
// under ThreadSanitizer, it must show no race either.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace {

constexpr int kDevices = 4;
constexpr int kCycles = 100;
// More than two batches of the pipe list, and a partial one at the end.
constexpr uint32_t kHits = 300;
constexpr uint32_t kFirstTime = 10;
constexpr uint32_t kCells = 1024;

using word_text::word;

// Hit i on channel i % 4 at time kFirstTime + i: one count in each of the
// cells kFirstTime to kFirstTime + kHits - 1.
std::string measurement_words() {
    std::string words = "FFFFFFFC\n";
    for (uint32_t i = 0; i < kHits; ++i) words += word(((i % 4) << 28) | (kFirstTime + i));
    return words + "FFFFFFF0\n";
}

// What the completion callback of one device found in the histogram pipe.
struct Device {
    SimulatedDeviceFiles files;
    int handle = -1;
    int pipe = -1;
    std::mutex mutex;
    int completions = 0;
    std::vector<std::string> faults;

    void fault(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        faults.push_back("cycle " + std::to_string(completions) + ": " + text);
    }

    static void completed(void* priv, int reason) {
        auto& self = *static_cast<Device*>(priv);
        if (reason != ZK_REASON_MEASUREMENT_COMPLETE) self.fault("reason " + std::to_string(reason));
        void* buffer = nullptr;
        const int queued = zk_pipe_read2(self.handle, self.pipe, &buffer, 0);
        if (queued != 0 || buffer == nullptr) {
            self.fault("read " + std::to_string(queued));
        } else {
            const auto* cells = static_cast<const uint32_t*>(buffer);
            uint32_t total = 0;
            for (uint32_t i = 0; i < kCells; ++i) {
                total += cells[i];
                const bool hit = i >= kFirstTime && i < kFirstTime + kHits;
                if (cells[i] != (hit ? 1u : 0u)) {
                    self.fault("cell " + std::to_string(i) + " holds " + std::to_string(cells[i]));
                    break;
                }
            }
            if (total != kHits) self.fault("total " + std::to_string(total));
            // Nothing of this measurement comes after the callback.
            if (zk_pipe_read2(self.handle, self.pipe, &buffer, 0) != -17) self.fault("a second buffer");
        }
        std::lock_guard<std::mutex> lock(self.mutex);
        ++self.completions;
    }

    int completed_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return completions;
    }
};

// Starts one measurement after the other, each once the previous one has
// been called complete.
void run_cycles(Device& device) {
    // Only guards against a hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        int started = -11;
        // The device reports idle shortly after the callback has run.
        while ((started = zk_tdc_start_measure2(device.handle, 1000)) == -11) std::this_thread::yield();
        ASSERT_EQ(started, 0) << "cycle " << cycle;
        while (device.completed_count() <= cycle) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "cycle " << cycle << " never completed";
            std::this_thread::yield();
        }
    }
}

} // namespace

TEST(HistogramAtCompletion, is_readable_from_inside_the_completion_callback_on_every_cycle) {
    ScratchCurrentDirectory scratch;
    std::vector<Device> devices(kDevices);
    for (size_t d = 0; d < devices.size(); ++d) {
        Device& device = devices[d];
        device.files.write("sim.txt", measurement_words());
        // Every other device decodes through the processing chain.
        device.handle = zk_tdc_init_inifile(device.files.ini(d % 2 == 0 ? "" : "dpType=1\n").c_str());
        ASSERT_GE(device.handle, 0);
        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = ZK_DEPTH_U32;
        histo.channel = -1;
        histo.binning = 1;
        histo.size = kCells;
        device.pipe = zk_pipe_open2(device.handle, ZK_PIPE_TDC_HISTO, &histo);
        ASSERT_GE(device.pipe, 0);
        // A client that takes its time over the statistics block holds up
        // the end of every measurement: a callback sent before the
        // histogram is queued would find nothing.
        zk_pipe_user_callbacks_params_t slow{};
        slow.statistics = [](void*, const statistics_t*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        const zk_pipe_user_callbacks_params_t* record = &slow;
        ASSERT_GE(zk_pipe_open2(device.handle, ZK_PIPE_USER_CALLBACKS, &record), 0);
        ASSERT_EQ(zk_tdc_set_complete_callback2(device.handle, &device, &Device::completed), 0);
    }

    // Other client threads keep the devices' locks and the machine busy.
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (Device& device : devices)
        load.emplace_back([&done, &device] {
            while (!done.load()) {
                int status = 0;
                zk_tdc_get_status2(device.handle, &status);
                char value[16];
                zk_tdc_config_get_key(device.handle, "control:Simulation", value, sizeof value, "");
            }
        });
    std::vector<std::thread> clients;
    for (Device& device : devices) clients.emplace_back(run_cycles, std::ref(device));
    for (std::thread& client : clients) client.join();
    done.store(true);
    for (std::thread& thread : load) thread.join();

    for (Device& device : devices) {
        // A callback that came early once leaves the last histogram behind.
        void* buffer = nullptr;
        EXPECT_EQ(zk_pipe_read2(device.handle, device.pipe, &buffer, 0), -17);
        EXPECT_EQ(zk_tdc_deinit2(device.handle), 0);
        EXPECT_EQ(device.completions, kCycles);
        EXPECT_TRUE(device.faults.empty()) << device.faults.size() << " faults, first: " << device.faults.front();
    }
}
