// Register access of module 45 against emulated boards: datagram bytes,
// confirmations, retries, stale and foreign replies.
#include <chrono>

#include "Module45Fixture.h"

namespace {

using RegisterProtocol = Module45Test;
using board45::Fate;

// Copies out the bytes of the earliest datagram the board received, skipping what it sent. A board
// that got nothing gives an empty vector, so callers check the size before they index into it.
std::vector<std::uint8_t> first_incoming(const board45::Board& board) {
    for (const auto& record : board.transcript())
        if (record.incoming) return record.bytes;
    return {};
}

// The address 0x80000305 splits into board 3 (bits 8 to 15) and register byte 5. Bit 31 itself
// does not appear in the datagram: the 3 stands in bytes 6 and 8, the value 7 in byte 10 and the 5
// in byte 14. The emulator keeps the value under 0x0305, not under 5.
TEST_F(RegisterProtocol, a_write_with_bit_31_goes_to_the_board_named_in_bits_8_to_15_only) {
    auto& boards = detector(4);
    auto device = open(4);
    ASSERT_EQ(device->result(), 0);
    ASSERT_EQ(device->reg_set(0x80000305u, 7), 0);
    auto bytes = first_incoming(boards.board(3));
    ASSERT_EQ(bytes.size(), 18u);
    // Blanked so that the comparison does not depend on where the device starts counting. The size
    // check above must come first, as these bytes are written by index.
    bytes[2] = bytes[3] = 0; // the sequence number
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 7, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    // An empty transcript also means that opening the device left no traffic in it, which
    // first_incoming relies on when it takes the first datagram for the write.
    for (int other = 0; other < 3; ++other) EXPECT_TRUE(boards.board(other).transcript().empty()) << other;
    EXPECT_EQ(boards.board(3).register_value(0x0305), 7u);
}

// Without bit 31 one call becomes one datagram per board, with 255 in the board byte. The order is
// proved from the times in the boards' own transcripts: each write must be no earlier than the
// confirmation of the board before it.
TEST_F(RegisterProtocol, a_plain_write_reaches_every_board_in_turn_each_confirmed_before_the_next) {
    auto& boards = detector(4);
    auto device = open(4);
    ASSERT_EQ(device->result(), 0);
    ASSERT_EQ(device->reg_set(12, 1), 0);
    // The zero time point lets board 0 pass the order check, since no board comes before it.
    std::chrono::steady_clock::time_point previous_confirmation{};
    // The count's start is not fixed, so board 0's number is the base and board i must see base +
    // i.
    const auto first_sequence = commands_received(boards.board(0)).at(0).sequence;
    for (int i = 0; i < 4; ++i) {
        const auto transcript = boards.board(i).transcript();
        // Exactly the write and its confirmation: a repeated write would show up here as further
        // records.
        ASSERT_EQ(transcript.size(), 2u) << i;
        ASSERT_TRUE(transcript[0].incoming);
        // Consecutive sequence numbers, board byte 255, register 12, value 1.
        const auto sequence = static_cast<std::uint16_t>(first_sequence + i);
        // Numbers go out low byte first: sequence 0x0102 gives 2, then 1. The sum was cut to 16
        // bits above, so 65535 is followed by 0.
        const std::vector<std::uint8_t> expected = {0,
                                                    0,
                                                    static_cast<std::uint8_t>(sequence),
                                                    static_cast<std::uint8_t>(sequence >> 8),
                                                    0,
                                                    0,
                                                    255,
                                                    0,
                                                    0,
                                                    0,
                                                    1,
                                                    0,
                                                    0,
                                                    0,
                                                    12,
                                                    0,
                                                    0,
                                                    0};
        EXPECT_EQ(transcript[0].bytes, expected) << i;
        // The write reached this board only after the previous board had
        // confirmed.
        EXPECT_GE(transcript[0].at, previous_confirmation) << i;
        EXPECT_FALSE(transcript[1].incoming);
        EXPECT_EQ(transcript[1].bytes[8], 0x13);
        previous_confirmation = transcript[1].at;
    }
}

// Both boards hold a different value in register 7, so the value read tells which board was asked.
TEST_F(RegisterProtocol, a_read_of_a_plain_register_asks_board_0_and_acknowledges_the_reply) {
    auto& boards = detector(2);
    boards.board(0).set_register(7, 0xCAFE0001);
    boards.board(1).set_register(7, 0xCAFE0002);
    auto device = open(2);
    ASSERT_EQ(device->result(), 0);
    unsigned value = 0;
    ASSERT_EQ(device->reg_get(7, &value), 0);
    EXPECT_EQ(value, 0xCAFE0001u);
    // The acknowledge may still be on its way.
    for (int wait = 0; wait < 200 && commands_received(boards.board(0)).size() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto commands = commands_received(boards.board(0));
    ASSERT_EQ(commands.size(), 2u);
    // A read request has word 0 and carries the register number as its data; the acknowledge after
    // it has word 9 and all data bits set.
    EXPECT_EQ(commands[0].board, 0);
    EXPECT_EQ(commands[0].word, 0u);
    EXPECT_EQ(commands[0].data, 7u);
    EXPECT_EQ(commands[1].word, 9u);
    EXPECT_EQ(commands[1].data, 0xFFFFFFFFu);
    // 0x107 is board 1 (0x107 >> 8) and register 7 (0x107 & 0xFF), without needing bit 31.
    ASSERT_EQ(device->reg_get(0x107, &value), 0);
    EXPECT_EQ(value, 0xCAFE0002u);
    EXPECT_EQ(device->reg_get(0x207, &value), -2) << "board 2 does not exist";
    EXPECT_EQ(device->reg_get(7, nullptr), -1);
}

TEST_F(RegisterProtocol, a_board_that_never_answers_a_read_costs_five_requests_and_gives_minus_8) {
    auto& boards = detector(1);
    auto device = open(1, ":DEBUG");
    ASSERT_EQ(device->result(), 0);
    boards.board(0).set_silent(true);
    unsigned value = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->reg_get(7, &value), -8);
    // Five unanswered requests in at least 1400 ms mean an average wait of 280 ms or more for
    // each.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    EXPECT_EQ(requests_received(boards.board(0)).size(), 5u);
    // Each time-out is one line.
    EXPECT_TRUE(logged("[dev45] rset timeout [0] 0 00000007\n[dev45] rset timeout [0] 0 00000007\n"));
}

// The first write uses up all six wrong confirmations, so the answer to the second write is the
// first correct one. The device must therefore give up on a write after wrong answers and send it
// again.
TEST_F(RegisterProtocol, six_wrong_confirmations_send_the_write_again_and_the_seventh_answer_confirms) {
    auto& boards = detector(1);
    auto device = open(1, ":DEBUG");
    ASSERT_EQ(device->result(), 0);
    boards.board(0).send_wrong_confirmations(6);
    // The first write is answered six times, all wrong.
    bool first = true;
    // Declared after the flag that the filter captures by reference, so it is destroyed before
    // that flag; the board itself lives on outside this function.
    const FiltersCleared cleared{boards.board(0)};
    boards.board(0).set_incoming_filter([&](const std::vector<std::uint8_t>&) {
        const bool now = first;
        first = false;
        return now ? Fate{Fate::Duplicate, 0, 6} : Fate{};
    });
    EXPECT_EQ(device->reg_set(20, 0x55), 0);
    // Register 20 is 0x14, and both id and address are right here. The data alone, 0x5a0f instead
    // of 0x55, make the confirmation wrong.
    EXPECT_TRUE(
        logged("[dev45] rset wrong confirmation \n\t id: 00000013\n\taddr: 00000014 must be 00000014\n\tdata: "
               "00005a0f must be 00000055\n[dev45] rset wrong confirmation"));
    // No message may end in more than one newline.
    EXPECT_EQ(log->text().find("\n\n"), std::string::npos);
    const auto requests = requests_received(boards.board(0));
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_EQ(request.word, 20u);
    // The repeat is a new datagram with the next sequence number, not the old bytes again.
    EXPECT_EQ(requests[1].sequence, requests[0].sequence + 1);
    EXPECT_EQ(boards.board(0).register_value(20), 0x55u);
}

TEST_F(RegisterProtocol, endless_wrong_confirmations_end_the_write_with_minus_8) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    // Every write is answered wrongly; the board answers each datagram once,
    // so an unbounded call would wait forever.
    boards.board(0).send_wrong_confirmations(1000000);
    // Captures nothing, so no local has to outlive it and no guard is needed.
    boards.board(0).set_incoming_filter([](const std::vector<std::uint8_t>&) { return Fate{Fate::Duplicate, 0, 6}; });
    EXPECT_EQ(device->reg_set(20, 1), -8);
    // Given up after six rounds of six wrong answers each (time-outs would
    // have ended it after five writes).
    EXPECT_EQ(requests_received(boards.board(0)).size(), 6u);
}

TEST_F(RegisterProtocol, a_late_reply_to_an_earlier_read_is_not_taken_for_the_next_read) {
    auto& boards = detector(1);
    boards.board(0).set_register(7, 0x7777);
    boards.board(0).set_register(8, 0x8888);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    // The first reply to the read of register 7 comes after the wait ran out.
    bool delayed = false;
    const FiltersCleared cleared{boards.board(0)};
    boards.board(0).set_outgoing_filter([&](const board45::Outgoing& out) {
        // Only the first read reply is held back; the reply to the repeated request passes at once
        // and completes the read.
        if (out.kind != board45::Kind::ReadReply || delayed) return Fate{};
        delayed = true;
        return Fate{Fate::Delay, 400};
    });
    unsigned value = 0;
    ASSERT_EQ(device->reg_get(7, &value), 0);
    EXPECT_EQ(value, 0x7777u);
    // The first read returns only after one wait has run out, and this pause adds 300 ms, so the
    // reply held for 400 ms should be queued before register 8 is read. Taken by mistake, it would
    // give 0x7777.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(device->reg_get(8, &value), 0);
    EXPECT_EQ(value, 0x8888u);
}

TEST_F(RegisterProtocol, replies_from_a_foreign_sender_are_ignored) {
    auto& boards = detector(1);
    boards.board(0).set_register(7, 0x7777);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    // Before the board answers, another host sends a reply that would fit
    // the read and a confirmation that would fit the write: once from
    // another address, once from the board's address but another port.
    board45::ForeignSender stranger(board45::Ipv4{{127, 0, 0, 99}}, 30100);
    board45::ForeignSender same_address(board45::Ipv4{{127, 0, 0, 2}});
    const FiltersCleared cleared{boards.board(0)};
    boards.board(0).set_incoming_filter([&](const std::vector<std::uint8_t>& command) {
        // The copy keeps the command's sequence number in bytes 2 and 3, so the number alone
        // cannot give the forgery away. The command must hold at least 18 bytes.
        std::vector<std::uint8_t> forged(command.begin(), command.begin() + 18);
        forged[8] = 0x13;
        forged[10] = 0xAD;
        stranger.send(board45::Endpoint{{{127, 0, 0, 1}}, 30001}, forged);
        same_address.send(board45::Endpoint{{{127, 0, 0, 1}}, 30001}, forged);
        // The board answers only after this filter returns, so the pause lets both forgeries
        // arrive ahead of the genuine reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Fate{};
    });
    unsigned value = 0;
    ASSERT_EQ(device->reg_get(7, &value), 0);
    EXPECT_EQ(value, 0x7777u);
    ASSERT_EQ(device->reg_set(9 + 0x10, 0x1234), 0);
    EXPECT_EQ(boards.board(0).register_value(0x19), 0x1234u);
}

// Junk arrives about every 200 microseconds, far more often than a wait lasts. If each datagram
// started the wait anew, the read would never end; it must fail with -8, as with a silent board
// and no flood.
TEST_F(RegisterProtocol, a_flood_of_foreign_datagrams_cannot_keep_a_read_waiting) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    boards.board(0).set_silent(true);
    board45::ForeignSender stranger(board45::Ipv4{{127, 0, 0, 99}});
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::vector<std::uint8_t> junk(18, 0x10);
        while (!stop) {
            stranger.send(board45::Endpoint{{{127, 0, 0, 1}}, 30001}, junk);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    unsigned value = 0;
    const int result = device->reg_get(7, &value);
    // Stop and join come before the check and with no fatal assertion in between: leaving the
    // function with the thread still joinable would terminate the program, and the thread uses
    // locals by reference.
    stop = true;
    flood.join();
    EXPECT_EQ(result, -8);
}

TEST_F(RegisterProtocol, fpga_reset_writes_register_1_and_asks_every_board_to_resend_from_the_data_port) {
    auto& boards = detector(2);
    auto device = open(2, ":DATAPORT=30022");
    ASSERT_EQ(device->result(), 0);
    EXPECT_EQ(device->fpga_reset(), 0);
    for (int i = 0; i < 2; ++i) {
        // The resend request may still be on its way when the call returns, so each board gets up
        // to 200 pauses of 5 ms, one second in all.
        for (int wait = 0; wait < 200 && boards.board(i).resend_requests() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto requests = requests_received(boards.board(i));
        ASSERT_EQ(requests.size(), 2u) << i;
        EXPECT_EQ(requests[0].word, 1u);
        EXPECT_EQ(requests[0].data, 0u);
        EXPECT_EQ(requests[1].word, 2u);
        EXPECT_EQ(boards.board(i).resend_requests(), 1) << i;
        const auto transcript = boards.board(i).transcript();
        // The peer of the last record shows which port the resend request came from; the size
        // check above ensures that there is a last record.
        EXPECT_EQ(transcript.back().peer.port, 30022) << i;
    }
}

} // namespace
