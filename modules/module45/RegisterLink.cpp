/*
 * Sends register commands to the boards and matches the answers, resending after silence. rget and
 * rset first drain the control socket, then loop over send and receive under limits on timeouts
 * and unsuitable datagrams. Acknowledges and resend requests go out without waiting for an answer.
 * All of them draw from one sequence counter, while the request counters and time stamps kept here
 * let the caller tell which request a data packet belongs to. The sockets are held by reference
 * and must outlive the link.
 */
#include "modules/module45/RegisterLink.h"

#include <chrono>

#include "modules/common/ModuleCodes.h"
#include "modules/module45/Log45.h"
#include "modules/module45/RegCommand.h"

namespace {

UdpSocket::Clock::time_point wait_from_now(int ms) { return UdpSocket::Clock::now() + std::chrono::milliseconds(ms); }

} // namespace

RegisterLink::RegisterLink(const UdpSocket& control, const UdpSocket& data,
                           const std::array<DeviceAddress, kMaxBoards>& boards, int board_count, int debug_level)
    : control_(control), data_(data), boards_(boards), board_count_(board_count), debug_level_(debug_level) {}

int RegisterLink::send(const UdpSocket& socket, int board, std::uint8_t board_byte, std::uint32_t word,
                       std::uint32_t data) {
    const auto datagram = reg_command::encode(sequence_.fetch_add(1), board_byte, word, data);
    return socket.send(boards_[static_cast<size_t>(board)], datagram.data(), datagram.size()) == 0
               ? 0
               : module_code::kSendFailed;
}

// The board must be an index below the board count; kAllBoards is not accepted here. A silent
// board is asked five times with 300 ms waits, so the call fails after about 1.5 s. The value is
// written only on success.
int RegisterLink::rget(int board, std::uint32_t reg, std::uint32_t& value) {
    // A late reply to an earlier call carries no register number and would
    // be taken for this one's.
    control_.drain();
    const DeviceAddress& peer = boards_[static_cast<size_t>(board)];
    int timeouts = 0;
    int strays = 0;
    for (;;) {
        if (send(control_, board, static_cast<std::uint8_t>(board), reg_command::kReadRequest, reg) != 0)
            return module_code::kSendFailed;
        auto deadline = wait_from_now(kReplyWaitMs);
        for (;;) {
            DeviceAddress from;
            UdpSocket::Stamp arrived = UdpSocket::kNoStamp;
            const int length = control_.receive_until(deadline, reply_.data(), from, arrived);
            if (length < 0) {
                if (debug_level_ >= 1) log45("rset timeout [%d] 0 %08x", board, reg);
                if (++timeouts == kMaxTimeouts) return module_code::kUnanswered;
                break;
            }
            // The deadline stays as it is, so foreign datagrams cannot stretch the wait for the
            // board.
            if (from != peer) {
                // Not the addressed board: dropped, the wait goes on.
                if (++strays > kMaxStrayDatagrams) return module_code::kUnanswered;
                continue;
            }
            // Sent before decoding, so a short or unexpected datagram from the board is
            // acknowledged as well.
            acknowledge(board, reg_command::kAcknowledgeReply);
            const auto reply = reg_command::decode_reply(reply_.data(), static_cast<size_t>(length));
            if (reply && debug_level_ >= 2) log45("rget[%d]: %08x %08x", board, reg, reply->value);
            if (reply && reg_command::is_read_reply(reply->code)) {
                value = reply->value;
                return 0;
            }
            if (++strays > kMaxStrayDatagrams) return module_code::kUnanswered;
            // The board is alive but sent something else: wait a full period again without
            // repeating the request.
            deadline = wait_from_now(kReplyWaitMs);
        }
    }
}

// Boards are written one after another and the first failure ends the call, leaving the boards
// before it written. The timeout and stray counts run across all targets, so five timeouts spread
// over several boards also end a write to every board.
int RegisterLink::rset(int board, std::uint32_t word, std::uint32_t value) {
    // An old confirmation with the same low byte and value would otherwise pass for the answer to
    // this write.
    control_.drain();
    int timeouts = 0;
    int strays = 0;
    const bool all = board == reg_command::kAllBoards;
    const int first = all ? 0 : board;
    const int end = all ? board_count_ : board + 1;
    for (int target = first; target < end; ++target) {
        std::uint32_t sent_word = word;
        if ((word & 0xFFFF) == reg_command::kDataRequest) {
            // Each board counts its own data requests, also in a write to
            // every board.
            auto& counter = request_counters_[static_cast<size_t>(target)];
            ++counter;
            // The third request sends 8 + 256 x 3 = 0x0308. The counter has 8 bits and wraps from
            // 255 to 0. It advances once per target here, so the resends in write_one repeat the
            // same word.
            sent_word = reg_command::kDataRequest + 256u * counter;
            data_requested_at_[static_cast<size_t>(target)] = UdpSocket::stamp_now();
        }
        // In a write to every board the datagram still goes to one address at a time, but its
        // board byte is 255.
        const int result = write_one(target, all ? reg_command::kAllBoards : static_cast<std::uint8_t>(target),
                                     sent_word, value, timeouts, strays);
        if (result != 0) return result;
    }
    return 0;
}

// Each round sends the command once and ends with the matching confirmation, a timeout or six
// wrong confirmations. The counts passed by reference belong to the whole rset call; wrong_rounds
// is for this board alone.
int RegisterLink::write_one(int board, std::uint8_t board_byte, std::uint32_t word, std::uint32_t value,
                            int& timeouts, int& strays) {
    const DeviceAddress& peer = boards_[static_cast<size_t>(board)];
    int wrong_rounds = 0;
    for (;;) {
        if (send(control_, board, board_byte, word, value) != 0) return module_code::kSendFailed;
        int wrong = 0;
        auto deadline = wait_from_now(kReplyWaitMs);
        while (wrong < kWrongPerRound) {
            DeviceAddress from;
            UdpSocket::Stamp arrived = UdpSocket::kNoStamp;
            const int length = control_.receive_until(deadline, reply_.data(), from, arrived);
            if (length < 0) {
                if (debug_level_ >= 1) log45("rset timeout [%d] %08x %08x", board, word, value);
                if (++timeouts == kMaxTimeouts) return module_code::kUnanswered;
                break;
            }
            if (from != peer) {
                if (++strays > kMaxStrayDatagrams) return module_code::kUnanswered;
                continue;
            }
            const auto reply = reg_command::decode_reply(reply_.data(), static_cast<size_t>(length));
            // Only the low byte of the word can be compared, since encode puts just bits 0-7 into
            // the echoed bytes; the value must match in full.
            if (reply && reply->code == reg_command::kWriteConfirmation &&
                (reply->echoed_word & 0xFF) == (word & 0xFF) && reply->value == value) {
                confirmed_at_[static_cast<size_t>(board)] = arrived;
                return 0;
            }
            if (debug_level_ >= 1)
                log45("rset wrong confirmation \n\t id: %08x\n\taddr: %08x must be %08x\n\tdata: %08x must be %08x",
                      reply ? reply->code : 0u, reply ? reply->echoed_word : 0u, word, reply ? reply->value : 0u,
                      value);
            ++wrong;
            // Each wrong confirmation restarts the wait, and kWrongPerRound bounds how often.
            deadline = wait_from_now(kReplyWaitMs);
        }
        // A round that ended by timeout has fewer than six wrong answers and does not count here.
        // The sixth full round gives up, after 36 wrong confirmations.
        if (wrong == kWrongPerRound && ++wrong_rounds > kMaxWrongRounds) return module_code::kUnanswered;
    }
}

void RegisterLink::acknowledge(int board, std::uint32_t id) {
    // The result of the send is dropped, so a failed acknowledge does not fail the read that
    // triggered it.
    send(control_, board, static_cast<std::uint8_t>(board), reg_command::kAcknowledge, id);
}

void RegisterLink::acknowledge_later(int board, std::uint32_t id) {
    // A full batch goes out first to make room for this acknowledge.
    if (acknowledges_.full()) flush_acknowledges();
    // Encoded now, so sequence numbers follow the order of gathering, not the time of the flush.
    const auto datagram =
        reg_command::encode(sequence_.fetch_add(1), static_cast<std::uint8_t>(board), reg_command::kAcknowledge, id);
    acknowledges_.add(boards_[static_cast<size_t>(board)], datagram.data(), datagram.size());
}

void RegisterLink::flush_acknowledges() {
    // A lost acknowledge costs the board a resend, as a lost datagram does.
    if (!acknowledges_.empty()) control_.send(acknowledges_);
}

void RegisterLink::request_resend() {
    // One datagram serves all boards, so they receive the same sequence number; failed sends are
    // not reported.
    const auto datagram =
        reg_command::encode(sequence_.fetch_add(1), reg_command::kAllBoards, reg_command::kResendRequest, 0);
    for (int board = 0; board < board_count_; ++board)
        data_.send(boards_[static_cast<size_t>(board)], datagram.data(), datagram.size());
}

std::string RegisterLink::describe(int index) const {
    const auto& ip = boards_[static_cast<size_t>(index)].ip;
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}
