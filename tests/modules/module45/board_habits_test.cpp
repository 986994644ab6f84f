// What read_data makes of what a board puts where the protocol leaves it
// free: bytes 2 and 3 of its data packets and end markers, and the numbers
// of its end markers. Every kind of board gets every read intact; a board
// that shows a habit gets the stale checks the habit allows, and a board
// that drops the habit is read on as before.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "Module45Fixture.h"

namespace {

using BoardHabits = Module45Test;
using board45::Fate;
using board45::Kind;
using board45::PacketTag;

constexpr unsigned kBlock = 0x100000;
constexpr size_t kPackets = 5;
constexpr int kReads = 24;

std::vector<std::uint32_t> words_of_read(int read) { return counting_words(kPackets, read & 0xFF); }

// Reads `first` to `last` (exclusive), each of a board with fresh words;
// every read must deliver them.
void read_intact(const Device45& device, board45::Board& board, int first, int last) {
    std::vector<std::uint8_t> buffer(kBlock);
    for (int read = first; read < last; ++read) {
        const auto words = words_of_read(read);
        board.queue_words(words);
        const int result = device.read_data(buffer.data(), kBlock);
        ASSERT_GT(result, 0) << "read " << read;
        const std::vector<std::uint8_t> block(buffer.begin(), buffer.begin() + result);
        EXPECT_TRUE(block == board_block(0, bytes_of(words))) << "read " << read;
    }
}

// Whatever a board puts in bytes 2-3, undisturbed reads end without a wait
// into a time-out (which would have sent resend requests), and reads with
// 1 % of the packets and end markers lost get every packet from the
// board's own resends.
TEST_F(BoardHabits, every_kind_of_board_gets_every_read_intact) {
    struct Board {
        const char* name;
        PacketTag tag;
        std::optional<std::uint16_t> end_number;
    };
    const Board kinds[] = {
        {"bytes 2-3 left at 0", PacketTag::Zero, std::nullopt},
        {"bytes 2-3 tagged with the request's word", PacketTag::RequestWord, std::nullopt},
        {"bytes 2-3 a counter of the board's own", PacketTag::OwnCounter, std::nullopt},
        {"end markers tagged, data packets at 0", PacketTag::EndMarkersOnly, std::nullopt},
        {"at random the request's word, the word -256 or +256, or 0", PacketTag::NearWords, std::nullopt},
        {"a new random value in every datagram", PacketTag::Random, std::nullopt},
        {"every end marker numbered 0", PacketTag::Zero, 0},
        {"every end marker numbered 5", PacketTag::Zero, 5},
        {"tagged, every end marker numbered 5", PacketTag::RequestWord, 5},
    };
    for (const double loss : {0.0, 0.01}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + (loss > 0 ? ", 1 % lost" : ", nothing lost"));
            capture_log_anew();
            auto& boards = detector(1);
            auto device = open(1);
            ASSERT_EQ(device->result(), 0);
            board45::Board& board = boards.board(0);
            board.set_packet_tag(kind.tag);
            board.fix_end_marker_number(kind.end_number);
            // Undisturbed, a board that resent on its own after a slow
            // acknowledge would make stale copies the host rightly drops.
            board.set_ack_timeout(loss > 0 ? 20 : 0);
            board.set_loss(loss, 17);
            read_intact(*device, board, 0, loss > 0 ? 4 * kReads : kReads);
            if (loss == 0) {
                EXPECT_EQ(board.resend_requests(), 0);
                EXPECT_FALSE(logged("ERROR")) << log->text();
            }
        }
    }
}

// Several boards that do not tag, losing packets, one of them sending its
// end marker before the resend of what it lost: each board's packets land
// behind its own header. (A packet delayed past the end of its read would
// be one that only a tag tells from the next read's.)
TEST_F(BoardHabits, untagged_boards_that_lose_and_reorder_packets_get_every_read_intact) {
    constexpr int kBoards = 3;
    auto& boards = detector(kBoards);
    auto device = open(kBoards);
    ASSERT_EQ(device->result(), 0);
    boards.board(0).set_loss(0.03, 3);
    boards.board(2).set_loss(0.03, 5);
    // Board 1 sends its end marker at once and packet 3 of every request
    // only when asked again.
    board45::Board& eager = boards.board(1);
    eager.set_eager_end(true);
    eager.set_ack_timeout(0);
    const FiltersCleared cleared{eager};
    eager.set_outgoing_filter([](const board45::Outgoing& out) {
        return out.kind == Kind::Data && out.number == 3 ? Fate{Fate::Drop} : Fate{};
    });
    std::vector<std::uint8_t> buffer(kBlock);
    for (int read = 0; read < 20; ++read) {
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < kBoards; ++i) {
            const auto words = counting_words(kPackets + static_cast<size_t>(i), (read * kBoards + i) & 0xFF);
            boards.board(i).queue_words(words);
            const auto block = board_block(i, bytes_of(words));
            expected.insert(expected.end(), block.begin(), block.end());
        }
        const int result = device->read_data(buffer.data(), kBlock);
        ASSERT_GT(result, 0) << "read " << read;
        EXPECT_TRUE(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + result) == expected)
            << "read " << read;
    }
}

TEST_F(BoardHabits, a_board_that_stops_or_starts_tagging_is_read_on) {
    struct Case {
        const char* name;
        PacketTag before, after;
        const char* logged;
    };
    const char* const stops = "board 0 no longer tags its data packets";
    const Case cases[] = {
        {"stops tagging", PacketTag::RequestWord, PacketTag::Zero, stops},
        {"tags a value of its own instead", PacketTag::RequestWord, PacketTag::OwnCounter, stops},
        {"tags its end markers only", PacketTag::RequestWord, PacketTag::EndMarkersOnly, stops},
        {"tags near words at random", PacketTag::RequestWord, PacketTag::NearWords, stops},
        {"puts random values there", PacketTag::RequestWord, PacketTag::Random, stops},
        {"starts tagging", PacketTag::Zero, PacketTag::RequestWord, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_log_anew();
        auto& boards = detector(1);
        auto device = open(1, ":DEBUG");
        ASSERT_EQ(device->result(), 0);
        board45::Board& board = boards.board(0);
        board.set_ack_timeout(0);
        board.set_packet_tag(c.before);
        read_intact(*device, board, 0, kReads / 2);
        board.set_packet_tag(c.after);
        read_intact(*device, board, kReads / 2, kReads);
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged)) << c.logged;
        }
        // The read in which the habit ended went on without a wait.
        EXPECT_EQ(board.resend_requests(), 0);
        EXPECT_FALSE(logged("ERROR")) << log->text();
    }
}

// A late end marker that repeats the last number of a board that numbers
// its end markers must not end a read: with an empty FIFO it would end the
// read before the board's own end marker, which would then end the next
// read early.
TEST_F(BoardHabits, a_repeated_end_marker_number_is_stale_once_the_board_numbers_its_end_markers) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    board45::Board& board = boards.board(0);
    read_intact(*device, board, 0, 3); // end markers 1, 2, 3
    const FiltersCleared cleared{board};
    bool forged = false;
    board.set_outgoing_filter([&](const board45::Outgoing& out) {
        if (forged || out.kind != Kind::EndMarker) return Fate{};
        forged = true;
        Fate fate;
        fate.preceded_by = board45::data_packet(0x7123, 3, 0, 0xAD, {});
        return fate;
    });
    std::vector<std::uint8_t> buffer(kBlock);
    EXPECT_EQ(device->read_data(buffer.data(), kBlock), 8); // nothing queued: one request, no packet
    EXPECT_TRUE(logged("dropped 1 stale")) << log->text();
    read_intact(*device, board, 4, 8);
    EXPECT_EQ(board.resend_requests(), 0);
}

// A late copy of a packet that an earlier read received, from a board that
// does not tag: after the data request went out but before the board
// confirmed it (the confirmation is no boundary: the board may have
// started on the request before its confirmation was lost), or behind the
// end marker that closed the request with every packet in place. A copy
// that meets the board's own packet of its number gives way to it; an empty
// FIFO's request gets none of them.
TEST_F(BoardHabits, a_late_copy_of_an_earlier_packet_is_not_the_requests) {
    struct Case {
        const char* name;
        Kind comes_with; // the datagram the late packet is sent beside
        bool before;
    };
    const Case cases[] = {
        {"before the confirmation", Kind::Confirmation, true},
        {"behind the end marker", Kind::EndMarker, false},
    };
    for (const auto& c : cases) {
        for (const size_t packets : {size_t{0}, kPackets}) {
            SCOPED_TRACE(std::string(c.name) + (packets == 0 ? ", empty FIFO" : ", five packets"));
            capture_log_anew();
            auto& boards = detector(1);
            auto device = open(1);
            ASSERT_EQ(device->result(), 0);
            board45::Board& board = boards.board(0);
            board.set_ack_timeout(0);
            read_intact(*device, board, 0, 2);
            // The last read's packet of that number, as it came then.
            const std::uint16_t number = packets == 0 ? 0 : 2;
            std::vector<std::uint8_t> earlier;
            for (const auto& record : board.transcript())
                if (!record.incoming && record.bytes.size() == 10 + board45::kPayloadBytes &&
                    (record.bytes[4] | record.bytes[5] << 8) == number)
                    earlier = record.bytes;
            ASSERT_FALSE(earlier.empty());
            const FiltersCleared cleared{board};
            bool late = false;
            board.set_outgoing_filter([&](const board45::Outgoing& out) {
                // The only write of a read is its data request.
                if (late || out.kind != c.comes_with) return Fate{};
                late = true;
                auto packet = earlier;
                Fate fate;
                if (c.before) {
                    fate.preceded_by = std::move(packet);
                    fate.preceded_on_data_port = true;
                } else {
                    fate.followed_by = std::move(packet);
                }
                return fate;
            });
            const auto words = counting_words(packets, 0x33);
            board.queue_words(words);
            std::vector<std::uint8_t> buffer(kBlock);
            const int result = device->read_data(buffer.data(), kBlock);
            ASSERT_TRUE(late);
            ASSERT_GT(result, 0);
            EXPECT_TRUE(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + result) ==
                        board_block(0, bytes_of(words)));
            // Behind the end marker the packet may also come after the
            // read, where the next one drops it.
            read_intact(*device, board, 3, 6);
            EXPECT_TRUE(logged("dropped 1 stale")) << log->text();
        }
    }
}

// A resent end marker that repeats the last number may be the last read's,
// whose acknowledge was lost: it does not end the board at once. When the
// board then stays silent with every packet in place, it is this read's.
TEST_F(BoardHabits, a_resent_end_marker_of_the_last_number_ends_the_board_only_after_a_silent_wait) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    board45::Board& board = boards.board(0);
    board.fix_end_marker_number(5);
    read_intact(*device, board, 0, 2);
    // The first end marker of the next request is lost; the board sends it
    // again as a resent one, with the same number 5.
    const FiltersCleared cleared{board};
    bool dropped = false;
    board.set_outgoing_filter([&](const board45::Outgoing& out) {
        if (dropped || out.kind != Kind::EndMarker) return Fate{};
        dropped = true;
        return Fate{Fate::Drop};
    });
    const auto start = std::chrono::steady_clock::now();
    read_intact(*device, board, 2, 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    read_intact(*device, board, 3, 6);
}

} // namespace
