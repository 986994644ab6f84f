// read_data against a hostile board and network: late, doubled, forged,
// foreign and lost datagrams, from boards that leave bytes 2 and 3 of their
// packets at 0, put a value of their own there, or tag them with their
// request's word.
// Whatever comes, every read delivers exactly the packets the board sent
// for its own request, in order, or fails with a code; no read takes
// another read's data.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Module45Fixture.h"

namespace {

using HostileBoard = Module45Test;
using board45::Fate;
using board45::Kind;
using board45::Outgoing;

constexpr unsigned kBlock = 0x100000;
constexpr size_t kPackets = 6;
constexpr int kMinReads = 12;
// Long enough for every late datagram of the table to come, with a pause
// between reads as the library's reader makes after a read without data.
// The request counter is 8 bits wide: a datagram late by 256 requests of
// its board would pass for new, so a run stays below that.
constexpr auto kMinRun = std::chrono::milliseconds(500);
constexpr auto kPause = std::chrono::milliseconds(2);
constexpr int kMaxReads = 250;
// A board counts as tagging once eight requests with data in a row had
// their word in every datagram: the stale datagrams of the table come
// after that, so that only a tag tells them.
constexpr int kProven = 9;
const board45::Endpoint kHostData{{{127, 0, 0, 1}}, 30002};

// The word of the data request of read r after the device was opened: the
// board's request counter counts from 1.
std::uint16_t request_word(int read) { return static_cast<std::uint16_t>(8 + 256 * ((read + 1) & 0xFF)); }

// Words of read r, unlike any other read's.
std::vector<std::uint32_t> words_of_read(int read) { return counting_words(kPackets, read & 0xFF); }

std::vector<std::uint8_t> forged(std::uint16_t number, std::uint8_t type, std::uint16_t word) {
    static std::atomic<std::uint16_t> id{0xF000};
    const std::vector<std::uint8_t> junk(type == 0xAD ? 0 : 1024, 0x5A);
    return board45::data_packet(id++, number, 0, type, junk, word);
}

Fate preceded_by(std::vector<std::uint8_t> bytes) {
    Fate fate;
    fate.preceded_by = std::move(bytes);
    return fate;
}

// The first datagram of a kind and number that the board sends gets a fate.
std::function<Fate(const Outgoing&, int)> first(Kind kind, std::uint16_t number, Fate fate) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [=](const Outgoing& out, int) {
        if (out.kind != kind || out.number != number || done->exchange(true)) return Fate{};
        return fate;
    };
}

// What the board that does not tag its packets gets of a case.
enum class Untagged {
    Same,       // what the tagging board gets
    Unlogged,   // every read delivers its data, without the stale count in the log
    TagCatches, // only a tag tells the stale datagram: reads deliver or fail with -20
};

bool is_data(Kind kind) { return kind == Kind::Data || kind == Kind::ResentData; }
bool is_end(Kind kind) { return kind == Kind::EndMarker || kind == Kind::ResentEndMarker; }

struct Case {
    const char* name;
    std::function<Fate(const Outgoing&, int read)> outgoing;
    // 0: every read delivers its data; else the code of the read that
    // cannot, the others still deliver theirs.
    int failure = 0;
    // A text the module must log.
    const char* logged = nullptr;
    double loss = 0;
    int ack_timeout_ms = 20;
    bool eager_end = false;
    Untagged untagged = Untagged::Same;
};

class HostileBoardTagged : public HostileBoard, public ::testing::WithParamInterface<board45::PacketTag> {};

TEST_P(HostileBoardTagged, every_read_delivers_its_own_packets_or_fails) {
    const bool tags = GetParam() == board45::PacketTag::RequestWord;
    board45::ForeignSender stranger(board45::Ipv4{{127, 0, 0, 99}}, 30100);
    const Case cases[] = {
        {"late end marker", first(Kind::EndMarker, 1, Fate{Fate::Delay, 250}), 0, "dropped 1 stale", 0, 20, false,
         Untagged::Unlogged},
        {"late data packet",
         [delayed = std::make_shared<std::atomic<bool>>(false)](const Outgoing& out, int read) {
             if (read < kProven || out.kind != Kind::Data || out.number != 2 || delayed->exchange(true))
                 return Fate{};
             return Fate{Fate::Delay, 300};
         },
         0, "dropped 1 stale", 0, 20, false, Untagged::TagCatches},
        {"end marker of the previous request before this one's first packet",
         [](const Outgoing& out, int read) {
             if (read < kProven || out.kind != Kind::Data || out.number != 0) return Fate{};
             return preceded_by(forged(0x7777, 0xAD, request_word(read - 1)));
         },
         0, "dropped 1 stale", 0, 20, false, Untagged::Unlogged},
        {"packet of the previous request after this one's own",
         [](const Outgoing& out, int read) {
             if (read < kProven || out.kind != Kind::Data || out.number != 3) return Fate{};
             return preceded_by(forged(2, 0xAB, request_word(read - 1)));
         },
         0, "dropped 1 stale", 0, 20, false, Untagged::TagCatches},
        {"packet of a far earlier request",
         [](const Outgoing& out, int read) {
             if (read != kProven + 2 || out.kind != Kind::Data || out.number != 1) return Fate{};
             return preceded_by(forged(0, 0xBB, request_word(0)));
         },
         0, "dropped 1 stale", 0, 20, false, Untagged::TagCatches},
        {"duplicated packet",
         [](const Outgoing& out, int) {
             return out.kind == Kind::Data && out.number == 3 ? Fate{Fate::Duplicate} : Fate{};
         }},
        {"packet numbered beyond the request",
         [](const Outgoing& out, int read) {
             if (out.kind != Kind::Data || out.number != 0) return Fate{};
             return preceded_by(forged(kPackets, 0xAB, request_word(read)));
         },
         0, "1 out-of-range"},
        {"packet numbered beyond 16384",
         [](const Outgoing& out, int read) {
             if (out.kind != Kind::Data || out.number != 2) return Fate{};
             return preceded_by(forged(20000, 0xAB, request_word(read)));
         },
         0, "1 out-of-range"},
        {"foreign sender",
         [&stranger](const Outgoing& out, int read) {
             if (is_data(out.kind)) {
                 stranger.send(kHostData, forged(out.number, 0xAB, request_word(read)));
                 stranger.send(kHostData, forged(0x4445, 0xAD, request_word(read)));
             }
             return Fate{};
         },
         0, "foreign datagrams"},
        {"1% random loss", nullptr, 0, nullptr, 0.01},
        {"10% random loss", nullptr, 0, nullptr, 0.10},
        {"packets lost for good",
         [](const Outgoing& out, int read) {
             return read == 3 && is_data(out.kind) && out.number == 2 ? Fate{Fate::Drop} : Fate{};
         },
         -20, "board 0: 1 of 6 packets did not arrive", 0, 0, true},
        // Keyed on the board's request, not the host's read: the board
        // keeps resending this request's packets after the host gave up.
        {"board that stops answering mid-read",
         [](const Outgoing& out, int) {
             return static_cast<std::uint16_t>(out.request) == request_word(2) &&
                            ((is_data(out.kind) && out.number >= 3) || is_end(out.kind))
                        ? Fate{Fate::Drop}
                        : Fate{};
         },
         -12, "exception while data_skt_->recv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_log_anew();
        auto& boards = detector(1);
        auto device = open(1);
        ASSERT_EQ(device->result(), 0);
        board45::Board& board = boards.board(0);
        board.set_recording(false);
        board.set_packet_tag(GetParam());
        board.set_ack_timeout(c.ack_timeout_ms);
        board.set_eager_end(c.eager_end);
        board.set_loss(c.loss, 11);
        std::atomic<int> current{0};
        if (c.outgoing)
            board.set_outgoing_filter([&](const Outgoing& out) { return c.outgoing(out, current.load()); });
        const FiltersCleared cleared{board};

        int delivered = 0;
        int failed = 0;
        std::vector<std::uint8_t> buffer(kBlock);
        const auto start = std::chrono::steady_clock::now();
        for (int read = 0;
             read < kMaxReads && (read < kMinReads || std::chrono::steady_clock::now() - start < kMinRun); ++read) {
            current = read;
            const auto words = words_of_read(read);
            board.queue_words(words);
            const int result = device->read_data(buffer.data(), kBlock);
            const bool tag_catches = !tags && c.untagged == Untagged::TagCatches;
            if (result < 0) {
                EXPECT_EQ(result, tag_catches ? -20 : c.failure) << "read " << read;
                ++failed;
                continue;
            }
            const std::vector<std::uint8_t> block(buffer.begin(), buffer.begin() + result);
            EXPECT_TRUE(block == board_block(0, bytes_of(words))) << "read " << read << " returned " << result;
            ++delivered;
            std::this_thread::sleep_for(kPause);
        }
        if (tags || c.untagged != Untagged::TagCatches) {
            EXPECT_EQ(failed, c.failure == 0 ? 0 : 1);
            EXPECT_GE(delivered, kMinReads - 1);
        }
        if (c.logged && (tags || c.untagged == Untagged::Same)) {
            EXPECT_TRUE(logged(c.logged)) << c.logged;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, HostileBoardTagged,
                         ::testing::Values(board45::PacketTag::Zero, board45::PacketTag::OwnCounter,
                                           board45::PacketTag::EndMarkersOnly, board45::PacketTag::NearWords,
                                           board45::PacketTag::Random, board45::PacketTag::RequestWord),
                         [](const ::testing::TestParamInfo<board45::PacketTag>& info) {
                             switch (info.param) {
                             case board45::PacketTag::Zero: return std::string("zero");
                             case board45::PacketTag::OwnCounter: return std::string("own_value");
                             case board45::PacketTag::EndMarkersOnly: return std::string("end_markers_tagged");
                             case board45::PacketTag::NearWords: return std::string("near_words");
                             case board45::PacketTag::Random: return std::string("random");
                             case board45::PacketTag::EndMarkersOneBack: return std::string("end_markers_one_back");
                             case board45::PacketTag::EndMarkersTwoBack: return std::string("end_markers_two_back");
                             case board45::PacketTag::DataOneBack: return std::string("data_one_back");
                             case board45::PacketTag::RequestWord: break;
                             }
                             return std::string("tagged");
                         });

} // namespace
