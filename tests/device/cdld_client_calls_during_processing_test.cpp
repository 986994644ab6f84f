/*
 * Runs a setter of device::CDLD on one thread while a second thread keeps copying settings through
 * with_params, then checks that a final copy holds what the last setter call wrote. The test body
 * is written once; each ChangingCall pairs a setter with a copy that reads the value this setter
 * changes. Both threads wait for a common start flag, and the copying loop runs until the setter
 * loop has finished its rounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "device/CdldTestSupport.h"
#include "device/DeviceParams.h"

using namespace cdld_test;

namespace {

// A client call that changes what the data processing copies through
// with_params, and the copy the processing takes of it. Run on two threads at
// once, they must meet only under the device lock; a ThreadSanitizer build
// reports it when a setter writes without it.
struct ChangingCall {
    // Also used as the suffix of the test's name, so it must be unique and made of letters, digits
    // and underscores only, as GoogleTest requires.
    std::string name;
    std::function<void(device::CDLD&, int round)> change;
    // Reduces what it reads from the four parameter blocks to a single number, so that one
    // comparison serves every case.
    std::function<int64_t(const device::TdcParams&, const device::DldParams&, const device::DevParams&,
                          const device::DeviceSettings&)>
        copy;
    // What the copy reads after the last round (round kRounds - 1).
    int64_t last;
};

// The expected values are computed from this number, with one exception: the pulse_id case writes
// 1 for the lowest bit of the last round. That holds while kRounds is even, as with 300, whose
// last round is 299.
constexpr int kRounds = 300;

class ClientCallDuringProcessing : public ::testing::TestWithParam<ChangingCall> {};

TEST_P(ClientCallDuringProcessing, meets_the_processing_copy_only_under_the_device_lock) {
    const ChangingCall& call = GetParam();
    DeviceParts parts(sim_config());
    std::unique_ptr<device::CDLD> device = parts.open();
    device::CDLD& dld = *device;

    // Both threads spin on this flag, so the one created first does not get a head start and the
    // two loops overlap.
    std::atomic<bool> go{false};
    std::atomic<bool> changing{true};
    std::thread processing([&] {
        while (!go.load()) std::this_thread::yield();
        int64_t sink = 0;
        while (changing.load()) sink += dld.with_params(call.copy);
        (void)sink;
    });
    std::thread client([&] {
        while (!go.load()) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) call.change(dld, round);
        // Cleared after the last setter call, so the copying goes on through all the rounds.
        changing = false;
    });
    go = true;
    client.join();
    processing.join();

    // Both threads are joined by now, so this copy sees the state left by the last round.
    EXPECT_EQ(dld.with_params(call.copy), call.last);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, ClientCallDuringProcessing,
    ::testing::Values(
        ChangingCall{"pulse_id",
                     [](device::CDLD& d, int round) { d.set_pulse_id(static_cast<uint8_t>(round & 1), round % 50); },
                     [](const device::TdcParams&, const device::DldParams&, const device::DevParams& dev,
                        const device::DeviceSettings&) {
                         // Packs two fields into one number. The latency is round % 50 and so
                         // stays below 1000, which keeps it apart from the flag: round 299 gives 1
                         // * 1000 + 49 = 1049.
                         return int64_t{dev.pulse_id_to_stream} * 1000 + dev.pulse_id_latency;
                     },
                     int64_t{1} * 1000 + (kRounds - 1) % 50},
        ChangingCall{"common_shift", [](device::CDLD& d, int round) { d.set_common_shift(round); },
                     [](const device::TdcParams& tdc, const device::DldParams&, const device::DevParams&,
                        const device::DeviceSettings&) { return int64_t{tdc.common_shift}; },
                     kRounds - 1},
        ChangingCall{"hardware_binning",
                     [](device::CDLD& d, int round) {
                         d.set_hardware_binning(zk3du_t{static_cast<uint32_t>(round % 4), 0, 0});
                     },
                     [](const device::TdcParams&, const device::DldParams& dld, const device::DevParams&,
                        const device::DeviceSettings&) { return int64_t{dld.binning.x}; },
                     (kRounds - 1) % 4},
        ChangingCall{"iteration_number",
                     [](device::CDLD& d, int round) { d.set_iteration_number(static_cast<uint16_t>(1 + round % 7)); },
                     [](const device::TdcParams&, const device::DldParams&, const device::DevParams&,
                        const device::DeviceSettings& settings) { return int64_t{settings.iterations}; },
                     1 + (kRounds - 1) % 7},
        ChangingCall{"roi",
                     [](device::CDLD& d, int round) {
                         zk_dld_roi_t roi{};
                         // The added 1 keeps the size above 0 in round 0 and makes the last round,
                         // 299, set 300, which is kRounds itself.
                         roi.x_size = 1 + round;
                         d.set_roi(roi);
                     },
                     [](const device::TdcParams&, const device::DldParams& dld, const device::DevParams&,
                        const device::DeviceSettings&) { return int64_t{dld.roi.x_size}; },
                     kRounds}),
    [](const ::testing::TestParamInfo<ChangingCall>& info) { return info.param.name; });

} // namespace
