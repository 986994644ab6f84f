// Camera-head register access over the head model: the head window, sensor
// register transfers, temperatures and fan, and several callers at once.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cam/SensorRegisterAccess.h"
#include "core/errors.h"
#include "support/CameraHeadFpga.h"

namespace {

using Event = CameraHeadModel::Event;

// The FPGA must be declared before the access object, since members are built in that order and
// the access takes the shared pointer. model() looks into the same FPGA, so a test sees exactly
// what the access did.
struct Head {
    std::shared_ptr<CameraHeadFpga> fpga = std::make_shared<CameraHeadFpga>();
    cam::SensorRegisterAccess access{fpga};
    CameraHeadModel& model() { return fpga->head; }
};

TEST(HeadWindow, a_head_write_sets_the_address_then_the_data) {
    Head h;
    ASSERT_EQ(h.access.write(7, 1234), 0);
    // Head registers are reached through a window of two FPGA registers, 10 for the address and 11
    // for the data. The list is compared before the read below, so nothing the read does can slip
    // into it.
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{10, 7}, {11, 1234}};
    EXPECT_EQ(h.model().fpga_writes(), expected);
    EXPECT_EQ(h.model().head(7), 1234u);
    unsigned value = 0;
    ASSERT_EQ(h.access.read(7, &value), 0);
    EXPECT_EQ(value, 1234u);
}

TEST(HeadWindow, addresses_above_50_are_refused_without_touching_the_fpga) {
    struct Case {
        unsigned address;
        int result;
    };
    // 50 is the last address taken and 51 the first refused. The largest unsigned value must not
    // pass as a small one, as it would if it were compared as -1.
    for (const Case c : {Case{50, 0}, Case{51, -95}, Case{0xFFFFFFFF, -95}}) {
        Head h;
        testing::internal::CaptureStdout();
        const int written = h.access.write(c.address, 1);
        unsigned value = 77;
        const int read = h.access.read(c.address, &value);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(written, c.result) << c.address;
        EXPECT_EQ(read, c.result) << c.address;
        if (c.result != 0) {
            EXPECT_EQ(out, "error: address out of range\nerror: address out of range\n");
            EXPECT_TRUE(h.model().transcript().empty());
            EXPECT_EQ(value, 77u);
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(HeadWindow, a_failing_fpga_access_gives_minus_95) {
    struct Case {
        const char* what;
        bool write_fails;
        uint32_t reg;
    };
    // Register 11 can fail for writing or for reading alone. An injected write fault stays in
    // force, so the follow-up write to head 4 fails again, while after the read fault it succeeds.
    for (const Case c : {Case{"address", true, 10}, Case{"data write", true, 11}, Case{"data read", false, 11}}) {
        Head h;
        if (c.write_fails)
            h.model().fail_fpga_write(c.reg);
        else
            h.model().fail_fpga_read(c.reg);
        unsigned value = 5;
        const int result = c.write_fails ? h.access.write(3, 1) : h.access.read(3, &value);
        EXPECT_EQ(result, error::CmosReg::kCode) << c.what;
        EXPECT_EQ(value, 5u) << c.what;
        // The lock is given back on the failing path: the next access runs.
        EXPECT_EQ(h.access.write(4, 2), c.write_fails ? -95 : 0) << c.what;
    }
}

TEST(SensorTransfer, a_write_is_three_head_writes_and_a_read_fetches_head_5) {
    Head h;
    ASSERT_EQ(h.access.sensor_write(0x0714, 0x80), 0);
    // Head 3 takes the sensor address, with the top bit set for a write: 0x0714 | 0x8000 = 0x8714.
    // Head 4 takes the data, and 2 in head 1 starts the transfer, so it has to come last.
    const std::vector<std::pair<uint32_t, uint32_t>> writes{{3, 0x8714}, {4, 0x80}, {1, 2}};
    EXPECT_EQ(h.model().head_writes(), writes);
    EXPECT_EQ(h.model().sensor(0x0714), 0x80u);

    h.model().clear_transcript();
    unsigned value = 0;
    ASSERT_EQ(h.access.sensor_read(0x0714, &value), 0);
    EXPECT_EQ(value, 0x80u);
    const std::vector<std::pair<uint32_t, uint32_t>> read_writes{{3, 0x0714}, {4, 0}, {1, 2}};
    EXPECT_EQ(h.model().head_writes(), read_writes);
}

TEST(SensorTransfer, a_failing_transfer_command_gives_minus_95) {
    Head h;
    h.model().fail_sensor_transfer(0x0200);
    EXPECT_EQ(h.access.sensor_write(0x0200, 1), -95);
    unsigned value = 9;
    EXPECT_EQ(h.access.sensor_read(0x0200, &value), -95);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(h.access.sensor_write(0x0201, 1), 0);
}

TEST(HeadTemperatures, both_halves_are_14_bit_signed_in_32nds_of_a_degree) {
    struct Case {
        uint32_t word;
        double t1, t2;
    };
    // The low half is t1 and the high half t2; the two lowest bits of each are dropped. 0x0C80 is
    // 3200, 3200 / 4 = 800, and 800 / 32 = 25 degrees; 0xFFFC is -4 as a signed half, so -1 step
    // or -0.03125.
    for (const Case c : {Case{0x00000004, 0.03125, 0.0}, Case{0xFFFC0000, 0.0, -0.03125},
                         Case{0x0C800C80, 25.0, 25.0}, Case{0x0000FFFC, -0.03125, 0.0}, Case{0x00000003, 0.0, 0.0}}) {
        Head h;
        h.model().set_temperature_word(c.word);
        double t1 = 99, t2 = 99;
        ASSERT_EQ(h.access.read_temperatures(&t1, &t2), 0);
        EXPECT_DOUBLE_EQ(t1, c.t1) << std::hex << c.word;
        EXPECT_DOUBLE_EQ(t2, c.t2) << std::hex << c.word;
        // The word in register 30 is read only after 0 went to register 29, and one read serves
        // both temperatures.
        const std::vector<Event> expected{{Event::FpgaWrite, 29, 0}, {Event::FpgaRead, 30, c.word}};
        EXPECT_EQ(h.model().transcript(), expected);
    }
}

TEST(HeadTemperatures, a_failing_read_gives_minus_95_and_leaves_the_outputs) {
    Head h;
    h.model().fail_fpga_read(30);
    double t1 = 7, t2 = 8;
    EXPECT_EQ(h.access.read_temperatures(&t1, &t2), -95);
    EXPECT_EQ(t1, 7);
    EXPECT_EQ(t2, 8);
}

TEST(HeadFan, the_speed_is_clamped_to_0_to_255) {
    for (const auto& c : std::vector<std::pair<int, uint32_t>>{{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {300, 255}}) {
        Head h;
        ASSERT_EQ(h.access.set_fan_speed(c.first), 0);
        EXPECT_EQ(h.model().fan(), c.second) << c.first;
    }
    Head h;
    h.model().fail_fpga_write(28);
    EXPECT_EQ(h.access.set_fan_speed(10), -95);
}

// Each caller tags its values with the head register it writes; a window
// moved by another caller between the address and the data write would
// store a value under a foreign address, and a sensor read would fetch
// another caller's register.
TEST(HeadWindow, concurrent_callers_never_interleave_inside_one_access) {
    Head h;
    constexpr int kThreads = 4;
    constexpr unsigned kRounds = 400;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each caller owns one head register, 20 to 23, and one sensor register, so a foreign
            // value found there can only come from a mixed-up access.
            const unsigned head = 20 + static_cast<unsigned>(t);
            const unsigned sensor = 0x0100 + static_cast<unsigned>(t);
            for (unsigned i = 0; i < kRounds; ++i) {
                // With i below 400 the division by 100000 gives the register back: 21 * 100000 +
                // 399 = 2100399, and 2100399 / 100000 = 21.
                if (h.access.write(head, head * 100000 + i) != 0) ++failures[t];
                unsigned value = 0;
                if (h.access.read(head, &value) != 0 || value / 100000 != head) ++failures[t];
                if (h.access.sensor_write(sensor, i & 0xFF) != 0) ++failures[t];
                if (h.access.sensor_read(sensor, &value) != 0 || value != (i & 0xFF)) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "caller " << t;
    // The transcript is checked as well, because a misplaced value may be overwritten before its
    // owner reads it. The range leaves out heads 1, 3 and 4, which carry the sensor transfers.
    for (const auto& w : h.model().head_writes())
        if (w.first >= 20 && w.first < 20 + kThreads) {
            EXPECT_EQ(w.second / 100000, w.first);
        }
}

} // namespace
