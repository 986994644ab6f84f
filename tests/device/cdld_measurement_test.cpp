#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "device/CdldTestSupport.h"
#include "device/threads/CallbackThreadReaper.h"
#include "device/threads/ControlThread.h"

using namespace cdld_test;

namespace {

TEST(CdldMeasurement, end_sign_of_the_simulated_stream_completes_the_measurement) {
    DeviceParts parts(sim_config());
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);

    device->start_measure(10);
    ASSERT_TRUE(recorder.wait_for(1));
    EXPECT_EQ(recorder.codes(), std::vector<int>{1});
    EXPECT_TRUE(wait_until_idle(*device));
}

TEST(CdldMeasurement, every_iteration_ends_once_and_the_last_completes) {
    DeviceParts parts(sim_config({{"control:iterations", "3"}}));
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);

    // A second measurement shows that the first one produced exactly one code.
    for (size_t measurement = 1; measurement <= 2; ++measurement) {
        ASSERT_TRUE(wait_until_idle(*device));
        device->start_measure(10);
        ASSERT_TRUE(recorder.wait_for(measurement));
    }
    EXPECT_EQ(recorder.codes(), (std::vector<int>{1, 1}));
}

TEST(CdldMeasurement, without_a_client_callback_the_measurement_still_ends) {
    DeviceParts parts(sim_config());
    auto device = parts.open();
    device->set_complete_callback(nullptr, nullptr);
    device->start_measure(10);
    // The control thread got the end sign: it is idle again and takes the next start.
    ASSERT_TRUE(wait_until_idle(*device));
    EXPECT_EQ(device->start_measure(10), 0);
}

TEST(CdldMeasurement, closing_the_device_from_its_completion_callback_is_deferred_safely) {
    DeviceParts parts(sim_config());
    std::unique_ptr<device::CDLD> device = parts.open();
    CompletionRecorder recorder;
    device::CDLD* raw = device.get();
    // The measurement may end before start_measure has returned; the device
    // must not go while this thread is still inside it, so the callback
    // waits for the return. Only the callback thread touches `device` after.
    std::promise<void> started;
    std::shared_future<void> start_returned = started.get_future().share();
    recorder.set_hook([&device, start_returned](int) {
        start_returned.wait();
        device.reset();
    });
    raw->set_complete_callback(&recorder, &CompletionRecorder::callback);

    raw->start_measure(10);
    started.set_value();
    ASSERT_TRUE(recorder.wait_for(1));
    EXPECT_EQ(device, nullptr);
    // The callback thread is joined and destroyed once its callback returned.
    device::wait_for_reaped_callback_threads();
}

} // namespace
