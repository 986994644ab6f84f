// read_data against kinds of board that the protocol allows, each judged by
// the board's own record of what it sent for the read's request: no read
// may hand over another request's bytes, and a board that delivered every
// packet gets every read intact.
#include <chrono>
#include <string>

#include "Module45Fixture.h"
#include "modules/module45/emulator/BoardKinds.h"

namespace board_kinds {

using BoardKinds = Module45Test;
using board45::BoardKind;
using board45::PacketTag;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The library's reader pauses this long after a read without data.
constexpr auto kPause = milliseconds(2);

BoardKind kind(const char* name, int reads, bool every_read_intact) {
    BoardKind k;
    k.name = name;
    k.reads = reads;
    k.every_read_intact = every_read_intact;
    return k;
}

BoardKind split(const char* name, PacketTag tag) {
    BoardKind k = kind(name, 14, true);
    k.tag = tag;
    k.packets = 50;
    return k;
}

BoardKind repeating(const char* name, int period, bool ids_restart, double late_share, int reads, bool intact) {
    BoardKind k = kind(name, reads, intact);
    k.period = period;
    k.ids_restart = ids_restart;
    k.late_share = late_share;
    k.late_min = milliseconds(30);
    k.late_max = milliseconds(300);
    return k;
}

BoardKind replaying(const char* name, bool as_first_send, bool intact) {
    BoardKind k = kind(name, 30, intact);
    k.period = 2;
    k.ids_restart = true;
    k.replay_share = 0.2;
    k.replay_depth = 8;
    k.replay_as_first_send = as_first_send;
    return k;
}

BoardKind empty_fifo(const char* name, double late_share, microseconds min, microseconds max, double loss,
                     bool eager) {
    BoardKind k = kind(name, 40, true);
    k.empty_fifo = true;
    k.packets = 1;
    k.late_share = late_share;
    k.late_min = min;
    k.late_max = max;
    k.loss = loss;
    k.eager_end = eager;
    return k;
}

TEST_F(BoardKinds, no_read_hands_over_bytes_its_board_did_not_send_for_it) {
    const BoardKind kinds[] = {
        split("data packets tagged, end markers with the request before's word", PacketTag::EndMarkersOneBack),
        split("data packets tagged, end markers with the word two requests back", PacketTag::EndMarkersTwoBack),
        split("end markers tagged, data packets with the request before's word", PacketTag::DataOneBack),
        repeating("ids restart per request, data repeat every 2nd read, 10 % late 30-300 ms", 2, true, 0.1, 40, true),
        repeating("ids restart per request, data repeat every 3rd read, 10 % late 30-300 ms", 3, true, 0.1, 40, true),
        repeating("counting ids, data repeat every 2nd read, 10 % late 30-300 ms", 2, false, 0.1, 40, true),
        repeating("ids restart per request, constant data", 1, true, 0, 20, true),
        replaying("ids restart, data repeat every 2nd read, 20 % of sends followed by a resend of an earlier packet",
                  false, true),
        replaying("ids restart, data repeat every 2nd read, 20 % of sends followed by a first send of an earlier "
                  "packet",
                  true, false),
        empty_fifo("empty FIFO, end marker before the packet, 30 % of packets 100 ms late", 0.3, milliseconds(100),
                   milliseconds(100), 0, true),
        empty_fifo("empty FIFO, 20 % of packets 1-20 ms late, 1 % lost", 0.2, milliseconds(1), milliseconds(20), 0.01,
                   false),
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        capture_log_anew();
        auto& boards = detector(k.boards);
        auto device = open(k.boards);
        ASSERT_EQ(device->result(), 0);
        const auto tally = board45::run_reads(
            k, boards, [&](void* buffer, unsigned size) { return device->read_data(buffer, size); }, 17, kPause);
        EXPECT_EQ(tally.wrong, 0) << tally.first_wrong;
        if (k.every_read_intact) {
            EXPECT_EQ(tally.intact, k.reads) << tally.first_refused;
        }
    }
}

// Kinds the random-board run found handing over another request's packet,
// each with the seed it was found with: two boards, ids restarting with
// every request, each read's own data, late datagrams and the board's
// replays of its own earlier packets.
struct Found {
    BoardKind kind;
    unsigned seed;
};

Found found(const char* name, PacketTag tag, std::size_t packets, double late_share, microseconds min,
            microseconds max, double loss, double replay_share, int replay_depth, bool as_first_send, int reads,
            unsigned seed) {
    BoardKind k = kind(name, reads, false);
    k.boards = 2;
    k.tag = tag;
    k.ids_restart = true;
    k.packets = packets;
    k.late_share = late_share;
    k.late_min = min;
    k.late_max = max;
    k.loss = loss;
    k.replay_share = replay_share;
    k.replay_depth = replay_depth;
    k.replay_as_first_send = as_first_send;
    return Found{k, seed};
}

TEST_F(BoardKinds, boards_found_by_the_random_run_get_no_other_requests_packet) {
    const Found rows[] = {
        found("end markers tagged, data packets with the request before's word, 20 packets, 20 % late 1-20 ms, "
              "1 % lost, 15 % of sends followed by a resend of a packet of the last 4 requests",
              PacketTag::DataOneBack, 20, 0.2, milliseconds(1), milliseconds(20), 0.01, 0.15, 4, false, 16, 4568),
        found("tagging, 10 packets, 16 % late 0.2-2 ms, 10 % of sends followed by a first send of a packet of the "
              "last 3 requests",
              PacketTag::RequestWord, 10, 0.16, microseconds(200), milliseconds(2), 0, 0.1, 3, true, 19, 4594),
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind.name);
        capture_log_anew();
        auto& boards = detector(row.kind.boards);
        auto device = open(row.kind.boards);
        ASSERT_EQ(device->result(), 0);
        const auto tally = board45::run_reads(
            row.kind, boards, [&](void* buffer, unsigned size) { return device->read_data(buffer, size); }, row.seed,
            kPause);
        EXPECT_EQ(tally.wrong, 0) << tally.first_wrong;
    }
}

// A board whose packets repeat id, number and payload, and that loses none,
// pays no resend request once it has shown that it sends earlier packets
// as its own: before that, such a packet may be a replay standing in for
// the request's own one, which a resend request brings (one read, once).
TEST_F(BoardKinds, a_board_whose_packets_repeat_is_asked_for_nothing_again) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    const BoardKind k = repeating("ids restart per request, constant data", 1, true, 0, 10, true);
    const auto read_data = [&](void* buffer, unsigned size) { return device->read_data(buffer, size); };
    const auto first = board45::run_reads(k, boards, read_data, 3, kPause);
    EXPECT_EQ(first.intact, k.reads) << first.first_refused;
    EXPECT_LE(first.resend_requests, 1);
    const auto then = board45::run_reads(k, boards, read_data, 4, kPause);
    EXPECT_EQ(then.intact, k.reads) << then.first_refused;
    EXPECT_EQ(then.resend_requests, 0);
}

} // namespace board_kinds
