#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "modules/module45/DatagramBatch.h"
#include "modules/module45/RegCommand.h"
#include "modules/module45/UdpSocket.h"

// The register protocol over the control socket: reads and confirmed
// writes of one board or of all boards, acknowledges, and the resend
// request on the data socket. Not thread-safe beyond what the device lock
// gives, except for the sequence number, which fpga_reset advances without
// the lock.
class RegisterLink {
public:
    static constexpr int kMaxBoards = 16;
    static constexpr std::uint16_t kBoardPort = 30100;
    // Waits of the register protocol.
    static constexpr int kReplyWaitMs = 300;
    static constexpr int kMaxTimeouts = 5;
    static constexpr int kWrongPerRound = 6;
    // A call gives up with kUnanswered after this many rounds of wrong
    // confirmations for one board, or after this many datagrams that were
    // no answer, so that a misbehaving board or a foreign sender cannot
    // keep it looping.
    static constexpr int kMaxWrongRounds = 5;
    static constexpr int kMaxStrayDatagrams = 256;

    RegisterLink(const UdpSocket& control, const UdpSocket& data, const std::array<DeviceAddress, kMaxBoards>& boards,
                 int board_count, int debug_level);

    // Reads one register of one board; 0, kSendFailed or kUnanswered.
    int rget(int board, std::uint32_t reg, std::uint32_t& value);
    // Writes with confirmation to one board, or to every board in turn for
    // kAllBoards; 0, kSendFailed or kUnanswered.
    int rset(int board, std::uint32_t word, std::uint32_t value);

    // Acknowledge of a data packet (or reply) to one board; no answer.
    void acknowledge(int board, std::uint32_t id);
    // The same, gathered until flush_acknowledges (or until the batch is
    // full), so that a burst of packets costs one send.
    void acknowledge_later(int board, std::uint32_t id);
    void flush_acknowledges();
    // The resend request, on the data socket, to every board.
    void request_resend();

    // The word of the board's last data request (8 + 256 x its request
    // counter); the board tags that request's packets with it.
    std::uint16_t data_request_word(int board) const {
        return static_cast<std::uint16_t>(reg_command::kDataRequest +
                                          256u * request_counters_[static_cast<size_t>(board)]);
    }

    // When the board's last data request was first sent (just before, by
    // the clock that stamps arrivals): whatever the board sent before it
    // answers an earlier request, whatever became of the confirmation.
    UdpSocket::Stamp data_requested_at(int board) const { return data_requested_at_[static_cast<size_t>(board)]; }
    // When the board's confirmation of its last confirmed write arrived,
    // or UdpSocket::kNoStamp.
    UdpSocket::Stamp confirmed_at(int board) const { return confirmed_at_[static_cast<size_t>(board)]; }

    int board_count() const { return board_count_; }
    const DeviceAddress& board(int index) const { return boards_[static_cast<size_t>(index)]; }
    // The board's address as a.b.c.d, for log lines.
    std::string describe(int index) const;

private:
    int send(const UdpSocket& socket, int board, std::uint8_t board_byte, std::uint32_t word, std::uint32_t data);
    int write_one(int board, std::uint8_t board_byte, std::uint32_t word, std::uint32_t value, int& timeouts,
                  int& strays);

    const UdpSocket& control_;
    const UdpSocket& data_;
    const std::array<DeviceAddress, kMaxBoards> boards_;
    const int board_count_;
    const int debug_level_;
    std::atomic<std::uint16_t> sequence_{0};
    std::array<std::uint8_t, kMaxBoards> request_counters_{};
    std::array<UdpSocket::Stamp, kMaxBoards> data_requested_at_{};
    std::array<UdpSocket::Stamp, kMaxBoards> confirmed_at_{};
    std::array<std::uint8_t, UdpSocket::kReceiveBytes> reply_{};
    SendBatch acknowledges_;
};
