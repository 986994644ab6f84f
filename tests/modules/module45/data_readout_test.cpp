// read_data of module 45 against emulated boards: block layout, the
// datagrams of a read, events, and a stream disturbed on the way.
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "Module45Fixture.h"

namespace {

using DataReadout = Module45Test;
using board45::Fate;
using board45::Kind;

constexpr unsigned kBlock = 0x100000;

struct Events {
    std::mutex mutex;
    std::vector<int> seen;
    static void callback(void* context, int event) {
        auto* self = static_cast<Events*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->seen.push_back(event);
    }
    std::vector<int> take() {
        std::lock_guard<std::mutex> lock(mutex);
        auto out = seen;
        seen.clear();
        return out;
    }
};

std::vector<std::uint8_t> read_block(const Device45& device, int& result, unsigned size = kBlock) {
    std::vector<std::uint8_t> buffer(size, 0xEE);
    result = device.read_data(buffer.data(), size);
    buffer.resize(result > 0 ? static_cast<size_t>(result) : 0);
    return buffer;
}

std::vector<std::uint8_t> payload_of(const std::vector<std::uint32_t>& words, size_t packets) {
    auto bytes = bytes_of(words);
    bytes.resize(packets * 1024);
    return bytes;
}

TEST_F(DataReadout, a_full_fifo_is_read_as_1023_packets_behind_the_board_header_each_acknowledged) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    const auto words = counting_words(5000);
    boards.board(0).queue_words(words);
    boards.board(0).set_register(12, 0x00000001);

    int result = 0;
    const auto block = read_block(*device, result);
    ASSERT_EQ(result, 8 + 1023 * 1024);
    EXPECT_EQ(block, board_block(0, payload_of(words, 1023)));
    EXPECT_EQ(boards.board(0).fifo_packets(), 5000u - 1023u);

    // The acknowledge of the end marker may still be on its way.
    for (int wait = 0; wait < 400 && boards.board(0).completed_requests() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The commands of the read, in order: status, FIFO count, data request
    // with the board's first request counter, then acknowledges: one per
    // packet id and one for the end marker, and again for a packet the
    // board sent twice because the module, waiting in vain on a loaded
    // machine, asked for a resend; on such a machine the data request too
    // may have gone again after its confirmation was late.
    const auto commands = commands_received(boards.board(0));
    ASSERT_GE(commands.size(), 5u + 1024u);
    EXPECT_EQ(commands[0].word, 0u);
    EXPECT_EQ(commands[0].data, 12u);
    EXPECT_EQ(commands[1].word, 9u);
    EXPECT_EQ(commands[1].data, 0xFFFFFFFFu);
    EXPECT_EQ(commands[2].word, 0u);
    EXPECT_EQ(commands[2].data, 3u);
    EXPECT_EQ(commands[3].word, 9u);
    EXPECT_EQ(commands[4].word, 0x108u);
    EXPECT_EQ(commands[4].data, 1023u);
    std::set<std::uint32_t> acknowledged;
    for (size_t i = 5; i < commands.size(); ++i) {
        if (commands[i].word == 2) continue; // a resend request after a wait
        if (commands[i].word == commands[4].word && commands[i].data == commands[4].data) continue;
        EXPECT_EQ(commands[i].word, 9u) << i;
        acknowledged.insert(commands[i].data);
    }
    std::set<std::uint32_t> sent;
    for (const auto& record : boards.board(0).transcript())
        if (!record.incoming && record.bytes.size() >= 10 && record.bytes[8] != 0x12 && record.bytes[8] != 0x13)
            sent.insert(static_cast<std::uint32_t>(record.bytes[0] | record.bytes[1] << 8));
    EXPECT_EQ(sent.size(), 1024u);
    EXPECT_EQ(acknowledged, sent);
}

TEST_F(DataReadout, the_request_is_bounded_by_the_buffer_and_by_the_fifo) {
    struct Case {
        int boards;
        unsigned size;
        std::uint32_t fifo;
        unsigned expected;
    };
    const Case cases[] = {
        {1, kBlock, 0, 8},        // empty FIFO: one packet asked, a bare end marker came
        {1, kBlock, 1, 8 + 1024}, //
        {1, 8 + 3 * 1024 + 1023, 10, 8 + 3 * 1024},
        {2, kBlock, 100, 2 * (8 + 100 * 1024)},
        {2, 16, 5, 16}, // room for the headers only
    };
    for (const auto& c : cases) {
        auto& boards = detector(c.boards);
        auto device = open(c.boards);
        ASSERT_EQ(device->result(), 0);
        for (int i = 0; i < c.boards; ++i) boards.board(i).queue_words(counting_words(c.fifo, i));
        int result = 0;
        const auto block = read_block(*device, result, c.size);
        EXPECT_EQ(result, static_cast<int>(c.expected)) << c.boards << " " << c.size << " " << c.fifo;
        EXPECT_FALSE(logged("ERROR")) << c.boards << " " << c.size << " " << c.fifo;
    }
}

TEST_F(DataReadout, a_buffer_too_small_for_the_board_headers_is_refused_before_anything_is_written) {
    auto& boards = detector(2);
    auto device = open(2);
    ASSERT_EQ(device->result(), 0);
    std::vector<std::uint8_t> buffer(15, 0xEE);
    EXPECT_EQ(device->read_data(buffer.data(), 15), -2);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(15, 0xEE));
    EXPECT_EQ(device->read_data(nullptr, kBlock), -2);
    EXPECT_TRUE(boards.board(0).transcript().empty());
}

TEST_F(DataReadout, two_boards_give_their_blocks_in_board_order) {
    auto& boards = detector(2);
    auto device = open(2);
    ASSERT_EQ(device->result(), 0);
    const auto first = counting_words(3, 0);
    const auto second = counting_words(2, 1);
    boards.board(0).queue_words(first);
    boards.board(1).queue_words(second);
    int result = 0;
    auto block = read_block(*device, result);
    auto expected = board_block(0, payload_of(first, 3));
    const auto tail = board_block(1, payload_of(second, 2));
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(block, expected);
}

TEST_F(DataReadout, new_data_is_reported_once_when_every_board_counted_on) {
    auto& boards = detector(2);
    auto device = open(2);
    ASSERT_EQ(device->result(), 0);
    Events events;
    ASSERT_EQ(device->set_callback(&events, Events::callback), 0);
    struct Step {
        std::uint32_t status0;
        std::uint32_t status1;
        std::vector<int> events;
    };
    const Step steps[] = {
        {5, 9, {4}},                      // both counters moved
        {5, 10, {}},                      // only board 1 moved: board 0 has nothing new
        {6, 10, {4}},                     // board 0 moved against its own last count
        {7, 0x00010011, {}},              // a board with bits 16-19 set holds the event back
        {0x7F000008, 0x7F000012, {3, 4}}, // acquisition state once, for two boards
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        boards.board(0).set_status(steps[i].status0);
        boards.board(1).set_status(steps[i].status1);
        int result = 0;
        read_block(*device, result);
        EXPECT_EQ(result, 16) << i;
        EXPECT_EQ(events.take(), steps[i].events) << i;
    }
}

// An undisturbed read of a board with 40 packets, then the same read with a
// disturbance: the block is the same byte for byte.
struct Disturbance {
    const char* name;
    int ack_timeout_ms; // 0: the board resends only on the host's request
    std::function<Fate(const board45::Outgoing&)> outgoing;
};

TEST_F(DataReadout, a_disturbed_stream_gives_the_same_block_as_an_undisturbed_one) {
    const auto once = [](Kind kind, std::uint16_t number, Fate fate) {
        auto done = std::make_shared<bool>(false);
        return [=](const board45::Outgoing& out) {
            if (*done || out.kind != kind || out.number != number) return Fate{};
            *done = true;
            return fate;
        };
    };
    const Disturbance cases[] = {
        {"undisturbed", 20, nullptr},
        {"dropped packet, resent on the host's request", 0, once(Kind::Data, 7, Fate{Fate::Drop})},
        {"dropped packet, resent by the board", 20, once(Kind::Data, 7, Fate{Fate::Drop})},
        {"dropped first packet", 0, once(Kind::Data, 0, Fate{Fate::Drop})},
        {"duplicated packet", 20, once(Kind::Data, 3, Fate{Fate::Duplicate})},
        {"delayed packet", 20, once(Kind::Data, 5, Fate{Fate::Delay, 30})},
        {"dropped end marker", 0, once(Kind::EndMarker, 1, Fate{Fate::Drop})},
        {"duplicated end marker", 20, once(Kind::EndMarker, 1, Fate{Fate::Duplicate, 0, 3})},
        {"dropped confirmation of the request", 20, once(Kind::Confirmation, 0, Fate{Fate::Drop})},
    };
    const auto words = counting_words(40);
    const auto expected = board_block(0, payload_of(words, 40));
    for (const auto& c : cases) {
        auto& boards = detector(1);
        auto device = open(1);
        ASSERT_EQ(device->result(), 0) << c.name;
        boards.board(0).queue_words(words);
        boards.board(0).set_ack_timeout(c.ack_timeout_ms);
        if (c.outgoing) boards.board(0).set_outgoing_filter(c.outgoing);
        int result = 0;
        const auto block = read_block(*device, result);
        EXPECT_EQ(result, static_cast<int>(expected.size())) << c.name;
        EXPECT_TRUE(block == expected) << c.name;
    }
}

TEST_F(DataReadout, a_dropped_packet_costs_one_resend_request_of_the_host) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    boards.board(0).queue_words(counting_words(10));
    boards.board(0).set_ack_timeout(0);
    bool dropped = false;
    const FiltersCleared cleared{boards.board(0)};
    boards.board(0).set_outgoing_filter([&](const board45::Outgoing& out) {
        if (dropped || out.kind != Kind::Data || out.number != 4) return Fate{};
        dropped = true;
        return Fate{Fate::Drop};
    });
    int result = 0;
    read_block(*device, result);
    EXPECT_EQ(result, 8 + 10 * 1024);
    EXPECT_EQ(boards.board(0).resend_requests(), 1);
}

TEST_F(DataReadout, a_silent_board_ends_the_read_with_the_time_out_code_after_one_resend_request) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    boards.board(0).queue_words(counting_words(3));
    boards.board(0).set_register(12, 0x00ABCDEF);
    boards.board(0).set_data_silent(true);
    const auto start = std::chrono::steady_clock::now();
    int result = 0;
    read_block(*device, result);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, -12);
    EXPECT_GE(took, std::chrono::milliseconds(3100));
    EXPECT_EQ(boards.board(0).resend_requests(), 1);
    EXPECT_TRUE(logged("[dev45] exception while data_skt_->recv(src,packet,1000)"));
    EXPECT_TRUE(logged("[dev45] acq_state = abcdef"));
}

// Packets that neither came nor came again leave a hole in the stream: the
// read fails, so that the library cannot take what follows for whole data.
TEST_F(DataReadout, packets_lost_for_good_fail_the_read_with_the_data_lost_code) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    boards.board(0).queue_words(counting_words(6));
    // The board sends its end marker without waiting, and packets 2 and 4
    // are lost for good.
    boards.board(0).set_eager_end(true);
    boards.board(0).set_ack_timeout(0);
    boards.board(0).set_outgoing_filter([](const board45::Outgoing& out) {
        const bool lost = (out.kind == Kind::Data || out.kind == Kind::ResentData) &&
                          (out.number == 2 || out.number == 4);
        return lost ? Fate{Fate::Drop} : Fate{};
    });
    int result = 0;
    read_block(*device, result);
    EXPECT_EQ(result, -20);
    EXPECT_TRUE(logged("[dev45] ERROR: board 0: 2 of 6 packets did not arrive"));
}

// An end marker that overtook a packet does not end the read: the board is
// asked once to send what is missing, and the packet still counts.
TEST_F(DataReadout, a_packet_that_comes_after_the_end_marker_is_asked_for_again_and_placed) {
    for (const auto tag : {board45::PacketTag::Zero, board45::PacketTag::RequestWord}) {
        auto& boards = detector(1);
        auto device = open(1);
        ASSERT_EQ(device->result(), 0);
        board45::Board& board = boards.board(0);
        board.set_packet_tag(tag);
        board.set_eager_end(true);
        board.set_ack_timeout(0);
        const auto words = counting_words(6);
        board.queue_words(words);
        const FiltersCleared cleared{board};
        bool delayed = false;
        board.set_outgoing_filter([&](const board45::Outgoing& out) {
            if (delayed || out.kind != Kind::Data || out.number != 3) return Fate{};
            delayed = true;
            return Fate{Fate::Delay, 30};
        });
        int result = 0;
        const auto block = read_block(*device, result);
        EXPECT_TRUE(block == board_block(0, payload_of(words, 6))) << "result " << result;
        EXPECT_EQ(board.resend_requests(), 1);
    }
}

// Without a tag, a late packet of an earlier request and this request's
// packet of the same number cannot be told apart: the read fails rather
// than deliver either.
TEST_F(DataReadout, two_copies_of_a_packet_with_different_data_fail_the_read_with_the_data_lost_code) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    board45::Board& board = boards.board(0);
    board.queue_words(counting_words(6));
    const FiltersCleared cleared{board};
    board.set_outgoing_filter([](const board45::Outgoing& out) {
        if (out.kind != Kind::Data || out.number != 4) return Fate{};
        Fate fate;
        fate.preceded_by = board45::data_packet(0x0F00, 2, 0, 0xAB, std::vector<std::uint8_t>(1024, 0x77));
        return fate;
    });
    int result = 0;
    read_block(*device, result);
    EXPECT_EQ(result, -20);
    EXPECT_TRUE(logged("[dev45] ERROR: board 0: packet 2 came twice with different data"));
    // The next read is the board's own again.
    board.set_outgoing_filter(nullptr);
    const auto words = counting_words(3, 1);
    board.queue_words(words);
    const auto block = read_block(*device, result);
    EXPECT_TRUE(block == board_block(0, payload_of(words, 3))) << "result " << result;
}

TEST_F(DataReadout, a_board_that_sends_fewer_packets_than_its_fifo_count_fails_the_read) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    boards.board(0).queue_words(counting_words(3));
    boards.board(0).fix_fifo_count(5);
    int result = 0;
    read_block(*device, result);
    EXPECT_EQ(result, -20);
    EXPECT_TRUE(logged("ERROR: board 0: 2 of 5 packets did not arrive"));
}

TEST_F(DataReadout, foreign_data_packets_are_dropped) {
    auto& boards = detector(2);
    auto device = open(2);
    ASSERT_EQ(device->result(), 0);
    const auto words = counting_words(4);
    boards.board(0).queue_words(words);
    // Before each real packet, a forged one claiming the same board and
    // number arrives: from another address, and from board 1 naming board 0.
    board45::ForeignSender stranger(board45::Ipv4{{127, 0, 0, 99}}, 30100);
    board45::ForeignSender board1_port(board45::Ipv4{{127, 0, 0, 3}}, 0);
    const std::vector<std::uint8_t> junk(1024, 0x66);
    const FiltersCleared cleared{boards.board(0)};
    boards.board(0).set_outgoing_filter([&](const board45::Outgoing& out) {
        if (out.kind == Kind::Data) {
            const auto forged = board45::data_packet(0x4444, out.number, 0, 0xAB, junk);
            stranger.send(board45::Endpoint{{{127, 0, 0, 1}}, 30002}, forged);
            board1_port.send(board45::Endpoint{{{127, 0, 0, 1}}, 30002}, forged);
            const auto end = board45::data_packet(0x4445, 77, 0, 0xAD, {});
            stranger.send(board45::Endpoint{{{127, 0, 0, 1}}, 30002}, end);
        }
        return Fate{};
    });
    int result = 0;
    const auto block = read_block(*device, result);
    auto expected = board_block(0, payload_of(words, 4));
    const auto second = board_block(1, {});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(result, static_cast<int>(expected.size()));
    EXPECT_TRUE(block == expected);
}

TEST_F(DataReadout, an_endless_stream_without_an_end_marker_cannot_keep_the_read_going) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    boards.board(0).queue_words(counting_words(2));
    board45::ForeignSender stranger(board45::Ipv4{{127, 0, 0, 99}});
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const auto packet = board45::data_packet(1, 0, 0, 0xAB, std::vector<std::uint8_t>(1024, 0x11));
        while (!stop) {
            stranger.send(board45::Endpoint{{{127, 0, 0, 1}}, 30002}, packet);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The board never sends its end marker.
    boards.board(0).set_outgoing_filter([](const board45::Outgoing& out) {
        return out.kind == Kind::EndMarker || out.kind == Kind::ResentEndMarker ? Fate{Fate::Drop} : Fate{};
    });
    int result = 0;
    read_block(*device, result);
    stop = true;
    flood.join();
    EXPECT_EQ(result, -12);
}

TEST_F(DataReadout, each_data_request_carries_the_next_request_counter_of_its_board) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    std::vector<std::uint32_t> words;
    for (int read = 0; read < 257; ++read) {
        int result = 0;
        read_block(*device, result, 8 + 1024);
        ASSERT_EQ(result, 8) << read;
    }
    for (const auto& command : requests_received(boards.board(0)))
        if ((command.word & 0xFF) == 8) words.push_back(command.word);
    ASSERT_EQ(words.size(), 257u);
    EXPECT_EQ(words[0], 0x108u);
    EXPECT_EQ(words[1], 0x208u);
    EXPECT_EQ(words[254], 0xFF08u);
    EXPECT_EQ(words[255], 0x0008u);
    EXPECT_EQ(words[256], 0x0108u);
}

} // namespace
