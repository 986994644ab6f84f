#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "modules/module45/UdpSocket.h"

namespace {

// The poll between looks waits in whole milliseconds; a wait rounded down
// would end the receive before its deadline, and a read made of several
// such waits (three of one second after a resend request) would end early.
TEST(UdpSocket, a_receive_with_nothing_queued_times_out_no_earlier_than_its_deadline) {
    UdpSocket socket({127, 0, 0, 1}, 0);
    std::vector<std::uint8_t> into(UdpSocket::kReceiveBytes);
    for (const auto wait :
         {std::chrono::microseconds(300), std::chrono::microseconds(1900), std::chrono::microseconds(20700)}) {
        const auto deadline = UdpSocket::Clock::now() + wait;
        DeviceAddress from;
        EXPECT_EQ(socket.receive_until(deadline, into.data(), from), UdpSocket::kTimedOut);
        EXPECT_GE(UdpSocket::Clock::now(), deadline) << wait.count() << " us";
    }
}

} // namespace
