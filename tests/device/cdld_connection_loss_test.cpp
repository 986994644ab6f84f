#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "device/CdldTestSupport.h"
#include "core/errors.h"
#include "device/threads/ControlThread.h"

using namespace cdld_test;

namespace {

constexpr int kReadFailure = -5;

// A real device over a register fake whose data reads fail once a
// measurement has started.
struct LostDevice {
    std::shared_ptr<LockedFakeFpga> fpga = std::make_shared<LockedFakeFpga>();
    DeviceParts parts{sim_config({{"control:Simulation", "0"}, {"TDC:GpxCount", "0"}})};
    CompletionRecorder recorder;
    std::unique_ptr<device::CDLD> device;

    LostDevice() {
        fpga->set_read_script([](void*, int) { return kReadFailure; });
        device = parts.open([this](unsigned, const std::string&, const std::string&) { return fpga; });
        device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    }
};

TEST(CdldConnectionLoss, failed_read_switches_to_the_placeholder_and_reports_minus_90) {
    LostDevice lost;
    RecordingListener listener;
    lost.device->set_connection_lost_listener(&listener);

    lost.device->start_measure(100);
    ASSERT_TRUE(lost.recorder.wait_for(1));

    EXPECT_EQ(lost.recorder.codes(), std::vector<int>{-90});
    EXPECT_TRUE(lost.device->connection_lost());

    // The data processing reads the closed stand-in from now on.
    char byte = 0;
    EXPECT_EQ(lost.device->current_producer().read(&byte, 1, 0), -10);
    EXPECT_EQ(lost.device->current_producer().available(), 0u);

    // Destroying the device joins every thread that was started; the error
    // path on the reader thread has run to its end by then.
    lost.device.reset();
    EXPECT_EQ(lost.parts.state.switches, 1);
    EXPECT_EQ(lost.parts.state.last_code, kReadFailure);
    EXPECT_EQ(lost.parts.output.lost, 1);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.last_code, kReadFailure);
}

TEST(CdldConnectionLoss, without_listener_the_loss_is_still_reported) {
    LostDevice lost;
    lost.device->start_measure(100);
    ASSERT_TRUE(lost.recorder.wait_for(1));
    EXPECT_EQ(lost.recorder.codes(), std::vector<int>{-90});
    EXPECT_EQ(lost.parts.output.lost, 1);
}

TEST(CdldConnectionLoss, stop_after_the_loss_does_not_wait_for_the_ended_reader) {
    LostDevice lost;
    lost.device->start_measure(100);
    ASSERT_TRUE(lost.recorder.wait_for(1));
    // The control thread does not know of the loss; the ended reader answers
    // its stop request at once, so the stop returns without an error.
    auto stop =
        std::async(std::launch::async, [&] { lost.device->control().stop(device::ControlThread::kStopByUser); });
    ASSERT_EQ(stop.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_NO_THROW(stop.get());

    // The loss stays the only end the client hears of, also once the device
    // has gone.
    lost.device.reset();
    EXPECT_EQ(lost.recorder.codes(), std::vector<int>{-90});
}

} // namespace
