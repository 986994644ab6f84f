#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "modules/module45/DatagramBatch.h"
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
        UdpSocket::Stamp arrived = UdpSocket::kNoStamp;
        EXPECT_EQ(socket.receive_until(deadline, into.data(), from, arrived), UdpSocket::kTimedOut);
        EXPECT_GE(UdpSocket::Clock::now(), deadline) << wait.count() << " us";
    }
}

// The readout orders a board's confirmation on one socket against its data
// packets on the other by their arrival times: datagrams sent one after the
// other to two sockets carry increasing times, whichever is received first.
TEST(UdpSocket, datagrams_sent_in_turn_to_two_sockets_carry_increasing_arrival_times) {
    UdpSocket control({127, 0, 0, 1}, 0);
    UdpSocket data({127, 0, 0, 1}, 0);
    UdpSocket board({127, 0, 0, 1}, 0);
    const DeviceAddress to_control{{{127, 0, 0, 1}}, control.port()};
    const DeviceAddress to_data{{{127, 0, 0, 1}}, data.port()};
    const std::uint8_t bytes[12] = {};
    ASSERT_EQ(board.send(to_data, bytes, sizeof bytes), 0);    // before the confirmation
    ASSERT_EQ(board.send(to_control, bytes, sizeof bytes), 0); // the confirmation
    ASSERT_EQ(board.send(to_data, bytes, sizeof bytes), 0);    // after it
    const auto deadline = UdpSocket::Clock::now() + std::chrono::seconds(2);
    std::vector<std::uint8_t> into(UdpSocket::kReceiveBytes);
    DeviceAddress from;
    UdpSocket::Stamp confirmed = UdpSocket::kNoStamp;
    ASSERT_EQ(control.receive_until(deadline, into.data(), from, confirmed), 12);
    ASSERT_NE(confirmed, UdpSocket::kNoStamp);
    ReceiveBatch batch;
    int received = 0;
    while (received < 2) {
        const int got = data.receive_until(deadline, batch);
        ASSERT_GT(got, 0);
        for (int i = 0; i < got; ++i, ++received) {
            ASSERT_NE(batch.arrived(i), UdpSocket::kNoStamp);
            if (received == 0)
                EXPECT_LT(batch.arrived(i), confirmed);
            else
                EXPECT_GT(batch.arrived(i), confirmed);
        }
    }
}

} // namespace
