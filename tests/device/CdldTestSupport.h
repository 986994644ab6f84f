#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/IConfiguration.h"
#include "core/Exception.h"
#include "device/CDLD.h"
#include "device/FakeFpga.h"
#include "device/iDLDStateControl.h"
#include "device/threads/iConnectionLostListener.h"
#include "dp/DeviceFactories.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/DLDCommonData.h"

namespace cdld_test {

inline std::string fixture(const std::string& name) { return std::string(ZK_TEST_FIXTURES) + "/" + name; }

// Generous bound for waits on the device's threads: reached only when the
// behaviour under test is broken, so that a test fails instead of hanging.
constexpr auto kHangGuard = std::chrono::seconds(30);

// The device is idle again once the control thread has handled the end
// (false when the guard passes).
inline bool wait_until_idle(device::CDLD& device) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (device.is_idle() != 1) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using Keys = std::map<std::string, std::string>;

// The smallest configuration of a simulated TDC device, with `changes`
// applied (an empty value removes the key).
inline std::unique_ptr<IConfiguration> sim_config(const Keys& changes = {}) {
    Keys keys = {
        {"control:Simulation", "1"}, {"TDC:SimulationDataFile", fixture("cdld_measure.txt")},
        {"device:dev_count", "1"},   {"device:det_type", "TDC"},
        {"TDC:GpxCount", "2"},       {"TDC:GPX_Mode", "I"},
    };
    for (const auto& change : changes) {
        if (change.second.empty()) {
            keys.erase(change.first);
        } else {
            keys[change.first] = change.second;
        }
    }
    auto config = std::make_unique<IConfiguration>();
    for (const auto& key : keys) config->insert_if_absent(key.first, key.second);
    return config;
}

// The facade as the device object sees it.
class FakeStateControl : public device::iDLDStateControl {
public:
    void switch_to_placeholder(int code) override {
        last_code = code;
        ++switches;
    }
    std::atomic<int> switches{0};
    std::atomic<int> last_code{0};
};

// The pipe list as the device object sees it.
class FakeOutput : public udps::iProcessorDataOutput {
public:
    void device_lost() override { ++lost; }
    std::atomic<int> lost{0};
};

class RecordingListener : public device::iConnectionLostListener {
public:
    int notify_connection_lost(int code) override {
        last_code = code;
        ++calls;
        return 7;
    }
    std::atomic<int> calls{0};
    std::atomic<int> last_code{0};
};

// Collects the codes the completion callback receives.
class CompletionRecorder {
public:
    static void callback(void* priv, int code) { static_cast<CompletionRecorder*>(priv)->record(code); }

    void record(int code) {
        std::function<void(int)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = on_code;
        }
        if (hook) hook(code);
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(code);
        changed_.notify_all();
    }

    // Waits until `count` codes have arrived (false when the guard passes).
    bool wait_for(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return codes_.size() >= count; });
    }

    std::vector<int> codes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return {codes_.begin(), codes_.end()};
    }

    void set_hook(std::function<void(int)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        on_code = std::move(hook);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> codes_;
    std::function<void(int)> on_code;
};

// What a facade hands to its device object.
struct DeviceParts {
    std::unique_ptr<IConfiguration> config;
    vocabulary::DLDCommonData common;
    FakeStateControl state;
    FakeOutput output;

    explicit DeviceParts(std::unique_ptr<IConfiguration> c) : config(std::move(c)) {}

    std::unique_ptr<device::CDLD> open() {
        return std::make_unique<device::CDLD>(*config, common, state, output, 0, dp::processing_factories());
    }
    std::unique_ptr<device::CDLD> open(device::CDLD::FpgaOpener opener) {
        return std::make_unique<device::CDLD>(*config, common, state, output, 0, dp::processing_factories(),
                                              std::move(opener));
    }
};

// Runs `action` and gives the code and text of the library error it raised
// ({0, ""} when it raised none).
template <class Action>
std::pair<int, std::string> error_of(Action&& action) {
    try {
        action();
    } catch (const Exception& e) {
        return {e.code(), e.what()};
    }
    return {0, ""};
}

// A FakeFpga that the reader thread and the client thread may use at once.
class LockedFakeFpga : public FakeFpga {
public:
    bool reg_set_impl(uint32_t address, uint32_t value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return FakeFpga::reg_set_impl(address, value);
    }
    bool reg_get_impl(uint32_t address, uint32_t& value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return FakeFpga::reg_get_impl(address, value);
    }
    int read_data(void* buffer, int size) override {
        std::function<int(void*, int)> script;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            script = read_script;
        }
        return script ? script(buffer, size) : 0;
    }
    void set_read_script(std::function<int(void*, int)> script) {
        std::lock_guard<std::mutex> lock(mutex_);
        read_script = std::move(script);
    }

    // The register log and model under the fake's lock, for tests that look
    // while the device's threads may use the fake.
    std::vector<std::pair<uint32_t, uint32_t>> locked_writes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes();
    }
    void clear_log() {
        std::lock_guard<std::mutex> lock(mutex_);
        log.clear();
    }
    void set_register(uint32_t address, uint32_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        registers[address] = value;
    }
    void fail_write(uint32_t address) {
        std::lock_guard<std::mutex> lock(mutex_);
        failing_writes.insert(address);
    }
    // Waits until `address` has been written with `value` (false when the
    // guard passes).
    bool wait_for_write(uint32_t address, uint32_t value) {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        for (;;) {
            for (const auto& w : locked_writes())
                if (w.first == address && w.second == value) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::mutex mutex_;
};

} // namespace cdld_test
