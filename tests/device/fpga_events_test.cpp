#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/CdldTestSupport.h"
#include "device/DeviceThreads.h"
#include "device/fpga/CFPGA.h"
#include "device/iTransformation.h"
#include "device/threads/CallbackThread.h"
#include "device/threads/iProcessingThread.h"
#include "vocabulary/shared/DLDCommonData.h"

using namespace cdld_test;

namespace {

// A processing thread that is never started.
class UnstartedProcessing final : public device::iProcessingThread {
public:
    device::iTransformation& make_transformation(const device::DevParams&, const IConfiguration&, bool) override {
        return none_;
    }
    void start(device::iProcessingDevice&) override {}
    void join() override {}
    bool started() const override { return false; }

private:
    class NoTransformation final : public device::iTransformation {
    public:
        void reload() override {}
    };
    NoTransformation none_;
};

// Reports events to the threads from a thread of its own, as a transport
// module's event thread does, for as long as it lives.
class EventThread {
public:
    explicit EventThread(device::DeviceThreads& threads)
        : thread_([this, &threads] {
              while (running_.load()) {
                  device::DeviceThreads::fpga_event(&threads, device::FPGA_EVENT_NEW_DATA);
                  ++reported_;
              }
          }) {}
    ~EventThread() {
        running_ = false;
        thread_.join();
    }
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // Waits until `count` more events have been reported.
    void wait_for_more(int count) {
        const int target = reported_.load() + count;
        while (reported_.load() < target) std::this_thread::yield();
    }

private:
    std::atomic<bool> running_{true};
    std::atomic<int> reported_{0};
    std::thread thread_;
};

TEST(FpgaEvents, events_while_the_control_thread_comes_and_goes_reach_it_only_while_it_is_there) {
    vocabulary::DLDCommonData common;
    device::DeviceThreads threads(common, std::make_unique<UnstartedProcessing>());
    EventThread module(threads);
    module.wait_for_more(10);
    threads.start_control();
    module.wait_for_more(10);
    threads.shut_down();
    // Late events after the shutdown are dropped.
    module.wait_for_more(10);
}

// A register fake that keeps the event callback the device registers and
// reports events to it as a transport module would.
class EventFpga final : public LockedFakeFpga {
public:
    int set_callback(void* context, device::FpgaCbf callback, int) override {
        std::lock_guard<std::mutex> lock(event_mutex_);
        context_ = context;
        callback_ = callback;
        registrations_.push_back(callback != nullptr);
        return 0;
    }
    void report(int event) {
        std::lock_guard<std::mutex> lock(event_mutex_);
        if (callback_) callback_(context_, event);
    }
    // For each registration: whether it set a callback (true) or dropped it.
    std::vector<bool> registrations() {
        std::lock_guard<std::mutex> lock(event_mutex_);
        return registrations_;
    }

private:
    std::mutex event_mutex_;
    void* context_ = nullptr;
    device::FpgaCbf callback_ = nullptr;
    std::vector<bool> registrations_;
};

TEST(FpgaEvents, a_real_device_ends_the_acquisition_on_event_4_and_drops_its_callback_when_it_goes) {
    auto fpga = std::make_shared<EventFpga>();
    DeviceParts parts(sim_config({{"control:Simulation", "0"}, {"TDC:GpxCount", "0"}}));
    CompletionRecorder recorder;
    std::unique_ptr<device::CDLD> device =
        parts.open([&](unsigned, const std::string&, const std::string&) { return fpga; });
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    EXPECT_EQ(fpga->registrations(), std::vector<bool>{true});

    device->start_measure(60000);
    fpga->report(device::FPGA_EVENT_NEW_DATA);
    ASSERT_TRUE(recorder.wait_for(1));
    EXPECT_EQ(recorder.codes().front(), device::completion::kAcquisitionFinished);

    device.reset();
    EXPECT_EQ(fpga->registrations(), (std::vector<bool>{true, false}));
    // Nothing of the device is reached any more.
    fpga->report(device::FPGA_EVENT_NEW_DATA);
}

} // namespace
