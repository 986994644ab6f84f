// read_data on a network that reorders and holds back datagrams, against
// boards that resend what they think lost: a read hands over its own
// packets or fails, and a read whose board delivered everything does not
// fail. Each read's words carry the read's number, so that a block with
// another read's packet is seen.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Module45Fixture.h"

namespace late_and_reordered {

using LateAndReorderedPackets = Module45Test;
using board45::Fate;
using board45::Kind;
using board45::PacketTag;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr unsigned kBlock = 0x100000;
constexpr size_t kPackets = 5;
// The library's reader pauses this long after a read without data.
constexpr auto kPause = milliseconds(2);

std::vector<std::uint32_t> words_of_read(int read) { return counting_words(kPackets, read & 0xFF); }

enum class Outcome { Intact, Refused, Wrong };

// Reads one block of the board's queued words.
Outcome read_once(const Device45& device, const std::vector<std::uint32_t>& words, std::string& what) {
    std::vector<std::uint8_t> buffer(kBlock);
    const int result = device.read_data(buffer.data(), kBlock);
    if (result < 0) {
        what = "refused with " + std::to_string(result);
        return Outcome::Refused;
    }
    const std::vector<std::uint8_t> block(buffer.begin(), buffer.begin() + result);
    if (block == board_block(0, bytes_of(words))) return Outcome::Intact;
    what = std::to_string(result) + " bytes, not this read's " + std::to_string(8 + 4 * words.size());
    return Outcome::Wrong;
}

// A board kind and a network: every read must hand over its own packets;
// `every_read_intact`: no read may fail either.
TEST_F(LateAndReorderedPackets, every_read_hands_over_its_own_packets) {
    struct Case {
        const char* name;
        PacketTag tag;
        bool lose_first_confirmation;
        double held_share;
        microseconds held_min, held_max;
        double loss;
        int ack_timeout_ms;
        int reads;
        bool every_read_intact;
        bool eager_end = false; // the end marker right after the last packet
    };
    const Case cases[] = {
        {"first confirmation lost, then the last request's packet 0 resent; untagged", PacketTag::Zero, true, 0,
         microseconds(0), microseconds(0), 0, 20, 6, true},
        {"first confirmation lost, then the last request's packet 0 resent; tagging", PacketTag::RequestWord, true, 0,
         microseconds(0), microseconds(0), 0, 20, 6, true},
        {"5 % of data datagrams held back 1-20 ms; untagged", PacketTag::Zero, false, 0.05, milliseconds(1),
         milliseconds(20), 0, 20, 60, true},
        {"5 % of data datagrams held back 1-20 ms; tagging", PacketTag::RequestWord, false, 0.05, milliseconds(1),
         milliseconds(20), 0, 20, 60, true},
        {"5 % of data datagrams held back 0.2-2 ms; untagged", PacketTag::Zero, false, 0.05, microseconds(200),
         milliseconds(2), 0, 20, 60, true},
        {"end marker right after the last packet, 5 % of data datagrams held back 1-20 ms; untagged", PacketTag::Zero,
         false, 0.05, milliseconds(1), milliseconds(20), 0, 20, 60, true, true},
        {"end marker right after the last packet, 5 % held back 1-20 ms, 1 % lost; untagged", PacketTag::Zero, false,
         0.05, milliseconds(1), milliseconds(20), 0.01, 20, 40, false, true},
        {"5 % held back 1-20 ms, 1 % lost; untagged", PacketTag::Zero, false, 0.05, milliseconds(1), milliseconds(20),
         0.01, 20, 40, false},
        {"2 % of packets 150 ms late, 1 % lost; tagging", PacketTag::RequestWord, false, 0.02, milliseconds(150),
         milliseconds(150), 0.01, 20, 30, false},
        {"20 % of packets 100 ms late, 5 % lost, slow resends; tagging", PacketTag::RequestWord, false, 0.2,
         milliseconds(100), milliseconds(100), 0.05, 100, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_log_anew();
        auto& boards = detector(1);
        auto device = open(1);
        ASSERT_EQ(device->result(), 0);
        board45::Board& board = boards.board(0);
        board.set_recording(false);
        board.set_packet_tag(c.tag);
        board.set_ack_timeout(c.ack_timeout_ms);
        board.set_loss(c.loss, 7);
        board.set_reordering(c.held_share, c.held_min, c.held_max, 11);
        board.set_lose_first_confirmation(c.lose_first_confirmation);
        board.set_eager_end(c.eager_end);
        for (int read = 0; read < c.reads; ++read) {
            const auto words = words_of_read(read);
            board.queue_words(words);
            std::string what;
            const Outcome outcome = read_once(*device, words, what);
            ASSERT_NE(outcome, Outcome::Wrong) << "read " << read << ": " << what;
            if (c.every_read_intact) {
                EXPECT_EQ(outcome, Outcome::Intact) << "read " << read << ": " << what;
            }
            std::this_thread::sleep_for(kPause);
        }
        board.set_reordering(0, microseconds(0), microseconds(0), 0);
        board.set_lose_first_confirmation(false);
    }
}

// A tagging board whose late packets carry their own, earlier request's
// word is still a tagging board: once it has shown the habit, a packet with
// an earlier request's word that no read received gives way to the
// request's own, where an untagged board's would fail the read.
TEST_F(LateAndReorderedPackets, late_packets_with_their_own_request_word_prove_the_tag) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    board45::Board& board = boards.board(0);
    board.set_packet_tag(PacketTag::RequestWord);
    board.set_ack_timeout(20);
    const FiltersCleared cleared{board};
    std::atomic<int> read_now{0};
    std::atomic<bool> forged{false};
    constexpr int kForgedRead = 14;
    board.set_outgoing_filter([&](const board45::Outgoing& out) {
        if (out.kind != Kind::Data) return Fate{};
        // Packet 3 of each request comes 50 ms late, a few reads on; the
        // board's resend completes its own read.
        if (out.number == 3 && read_now < kForgedRead) return Fate{Fate::Delay, 50};
        if (out.number != 1 || read_now != kForgedRead || forged.exchange(true)) return Fate{};
        // Behind packet 1, a packet 2 with the last request's word that no
        // read ever received.
        Fate fate;
        fate.followed_by = board45::data_packet(0x7777, 2, 0, 0xAB,
                                                std::vector<std::uint8_t>(board45::kPayloadBytes, 0x5A),
                                                static_cast<std::uint16_t>(out.request - 256));
        return fate;
    });
    for (int read = 0; read <= kForgedRead; ++read) {
        read_now = read;
        const auto words = words_of_read(read);
        board.queue_words(words);
        std::string what;
        EXPECT_EQ(read_once(*device, words, what), Outcome::Intact) << "read " << read << ": " << what;
        std::this_thread::sleep_for(kPause);
    }
    EXPECT_TRUE(forged);
}

// A board whose data repeat every second read: a late first send of an
// earlier read comes just before this request's packet of its number, with
// the same payload under another id, and the read takes the request's
// resend after it. The resend's id is the one whose first send is still on
// its way: when it comes two reads on, before that read's own packet and
// with the other payload, it is dropped as late, and the read is intact.
TEST_F(LateAndReorderedPackets, a_resend_that_meets_a_late_copy_of_its_payload_is_still_awaited) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    board45::Board& board = boards.board(0);
    board.set_ack_timeout(20);
    const FiltersCleared cleared{board};
    std::mutex mutex;
    int read_now = 0;
    std::vector<std::uint8_t> late; // a first send that the network held back
    board.set_outgoing_filter([&](const board45::Outgoing& out) {
        if (out.kind != Kind::Data || out.number != 0) return Fate{};
        const std::lock_guard<std::mutex> lock(mutex);
        Fate fate;
        // Reads 0 and 2 get packet 0 from the board's resend only.
        if (read_now == 0 || read_now == 2) fate.what = Fate::Drop;
        if (read_now == 2 || read_now == 3) fate.preceded_by = std::exchange(late, {});
        return fate;
    });
    // The first send of the board's last resend of packet 0.
    const auto first_send_of_last_resend = [&] {
        std::vector<std::uint8_t> bytes;
        for (const auto& record : board.transcript())
            if (!record.incoming && record.bytes.size() > 8 && record.bytes[8] == 0xBB && record.bytes[4] == 0 &&
                record.bytes[5] == 0)
                bytes = record.bytes;
        if (!bytes.empty()) bytes[8] = 0xAB;
        return bytes;
    };
    for (int read = 0; read < 4; ++read) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            read_now = read;
        }
        // Reads 0 and 2 carry the same words, as do 1 and 3.
        const auto words = words_of_read(read % 2);
        board.queue_words(words);
        std::string what;
        EXPECT_EQ(read_once(*device, words, what), Outcome::Intact) << "read " << read << ": " << what;
        if (read == 0 || read == 2) {
            const auto bytes = first_send_of_last_resend();
            ASSERT_FALSE(bytes.empty()) << "read " << read << " took no resend of packet 0";
            const std::lock_guard<std::mutex> lock(mutex);
            late = bytes;
        }
        board.clear_transcript();
        std::this_thread::sleep_for(kPause);
    }
}

// A board that sends the same data again, in new datagrams, sends no copy:
// each read takes its packets at once, without asking for them again.
TEST_F(LateAndReorderedPackets, the_same_data_in_new_datagrams_is_each_requests_own) {
    auto& boards = detector(1);
    auto device = open(1);
    ASSERT_EQ(device->result(), 0);
    board45::Board& board = boards.board(0);
    board.set_ack_timeout(0);
    for (const bool eager : {false, true}) {
        board.set_eager_end(eager);
        for (int read = 0; read < 6; ++read) {
            const auto words = words_of_read(0);
            board.queue_words(words);
            std::string what;
            EXPECT_EQ(read_once(*device, words, what), Outcome::Intact) << "read " << read << ": " << what;
        }
    }
    EXPECT_EQ(board.resend_requests(), 0);
}

} // namespace late_and_reordered
