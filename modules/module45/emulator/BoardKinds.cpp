/*
 * Draws random kinds of emulated board, runs a host's reads against them and judges what comes
 * back. run_reads drives it: apply sets the switches of each board, words_for makes the words to
 * queue, the caller's function performs the read, and matches compares the returned block with the
 * payloads the boards recorded as sent. The judge thus works from the boards' own records, copied
 * after the read has returned, and not from the words that were queued. A kind has to be applied
 * before its first read, and run_reads puts the default switches back at the end.
 */
#include "modules/module45/emulator/BoardKinds.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

namespace board45 {

namespace {

// Room for one read's words of the largest random kind: 2 boards x (8 + 20 x 1024) = 40976 bytes.
constexpr unsigned kBlock = 0x100000;
constexpr std::size_t kHeaderBytes = 8;

const char* tag_name(PacketTag tag) {
    switch (tag) {
    case PacketTag::Zero: return "bytes 2-3 at 0";
    case PacketTag::RequestWord: return "tagging";
    case PacketTag::OwnCounter: return "own counter in bytes 2-3";
    case PacketTag::EndMarkersOnly: return "end markers tagged only";
    case PacketTag::NearWords: return "word, word -256, +256 or 0";
    case PacketTag::Random: return "random bytes 2-3";
    case PacketTag::EndMarkersOneBack: return "data tagged, end markers the request before's word";
    case PacketTag::EndMarkersTwoBack: return "data tagged, end markers the word two requests back";
    case PacketTag::DataOneBack: return "end markers tagged, data the request before's word";
    }
    return "?";
}

// Little-endian, as the FIFO's words are: bytes 2C 01 05 10 give 0x1005012C. Each byte is widened
// before its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t word_at(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

std::vector<std::uint8_t> header_of(int board) {
    return {0xF2, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(board), 0, 0, 0};
}

// Whether the block is each board's header and either the packets the
// board sent for this read's request or, where it reported an empty FIFO,
// nothing.
bool matches(const BoardKind& kind, const std::vector<std::vector<Board::SentRequest>>& sent,
             const std::uint8_t* block, std::size_t length, std::string& why) {
    // Bytes accepted so far. It never passes length, so the unsigned length - at cannot wrap.
    std::size_t at = 0;
    for (std::size_t b = 0; b < sent.size(); ++b) {
        const auto header = header_of(static_cast<int>(b));
        if (length - at < kHeaderBytes || !std::equal(header.begin(), header.end(), block + at)) {
            why = "board " + std::to_string(b) + ": no header at " + std::to_string(at);
            return false;
        }
        at += kHeaderBytes;
        if (sent[b].empty()) {
            why = "board " + std::to_string(b) + " took no request";
            return false;
        }
        // Only the newest request counts, so a read is expected to end with one request per board
        // whose packets make up the whole block.
        const auto& payloads = sent[b].back().payloads;
        std::size_t packets = 0;
        for (const auto& payload : payloads) {
            // Stops at the first difference, so packets counts an unbroken run from packet 0. A
            // mismatch is no verdict yet: the bytes may be the next board's header.
            if (length - at < payload.size() || !std::equal(payload.begin(), payload.end(), block + at)) break;
            at += payload.size();
            ++packets;
        }
        // All or nothing: with 5 payloads recorded, an empty-FIFO kind passes with 0 or 5 matched
        // but fails with 3, and other kinds need all 5.
        if (packets == payloads.size() || (kind.empty_fifo && packets == 0)) continue;
        why = "board " + std::to_string(b) + ": " + std::to_string(packets) + " of its " +
              std::to_string(payloads.size()) + " packets for this request, then other bytes";
        // The words say whose they are: board, read and word number.
        if (length - at >= 4) {
            char word[16];
            std::snprintf(word, sizeof word, "%08x", word_at(block + at));
            why += std::string(" (first word ") + word + ")";
        }
        return false;
    }
    if (at == length) return true;
    why = std::to_string(length - at) + " bytes beyond the boards' packets";
    return false;
}

} // namespace

// The draws share one generator, so their order is part of the result: adding or moving one
// changes what a given seed yields from there on.
BoardKind random_kind(std::mt19937& random) {
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    BoardKind kind;
    // The upper bound is the last enumerator; a tag added behind DataOneBack is not drawn until
    // this line names it.
    kind.tag = static_cast<PacketTag>(pick(0, static_cast<int>(PacketTag::DataOneBack)));
    kind.ids_restart = chance(0.5);
    // 0 stands twice, so two draws in five give every read its own words.
    const int periods[] = {0, 0, 1, 2, 3};
    kind.period = periods[pick(0, 4)];
    kind.packets = static_cast<std::size_t>(pick(1, 20));
    kind.empty_fifo = chance(0.1);
    if (chance(0.5)) {
        kind.late_share = 0.02 * pick(1, 10);
        switch (pick(0, 2)) {
        case 0: kind.late_min = std::chrono::microseconds(200), kind.late_max = std::chrono::milliseconds(2); break;
        case 1: kind.late_min = std::chrono::milliseconds(1), kind.late_max = std::chrono::milliseconds(20); break;
        default: kind.late_min = std::chrono::milliseconds(30), kind.late_max = std::chrono::milliseconds(150); break;
        }
    }
    if (chance(0.3)) kind.loss = 0.005 * pick(1, 4);
    if (chance(0.3)) {
        kind.replay_share = 0.05 * pick(1, 4);
        kind.replay_depth = pick(1, 8);
        kind.replay_as_first_send = chance(0.5);
    }
    kind.eager_end = chance(0.3);
    kind.ack_timeout_ms = chance(0.8) ? 20 : 50;
    kind.boards = pick(1, 2);
    kind.reads = pick(8, 20);
    // Comes last because describe reads the fields drawn above.
    kind.name = describe(kind);
    return kind;
}

std::string describe(const BoardKind& kind) {
    std::ostringstream out;
    out << kind.boards << " board(s), " << tag_name(kind.tag) << (kind.ids_restart ? ", ids restart" : "")
        << ", period " << kind.period << ", " << kind.packets << " packets"
        << (kind.empty_fifo ? ", empty FIFO" : "");
    if (kind.late_share > 0)
        out << ", " << kind.late_share * 100 << " % late " << kind.late_min.count() << "-" << kind.late_max.count()
            << " us";
    if (kind.loss > 0) out << ", " << kind.loss * 100 << " % lost";
    if (kind.replay_share > 0)
        out << ", " << kind.replay_share * 100 << " % replays of the last " << kind.replay_depth << " requests"
            << (kind.replay_as_first_send ? " as first sends" : " as resends");
    if (kind.eager_end) out << ", eager end";
    out << ", ack timeout " << kind.ack_timeout_ms << " ms, " << kind.reads << " reads";
    return out.str();
}

// Sets each switch it handles even when the kind leaves it off, so nothing of these carries over
// from the kind applied before.
void apply(Board& board, const BoardKind& kind, unsigned seed) {
    board.set_recording(false);
    board.set_packet_tag(kind.tag);
    board.set_ids_restart(kind.ids_restart);
    board.fix_fifo_count(kind.empty_fifo ? std::optional<std::uint32_t>(0) : std::nullopt);
    // Three generators, three seeds: seed 7 gives 22, 23 and 24, and seed 8 starts at 25, so
    // neighbouring seeds share none.
    board.set_reordering(kind.late_share, kind.late_min, kind.late_max, seed * 3 + 1);
    board.set_loss(kind.loss, seed * 3 + 2);
    board.set_replays(kind.replay_share, kind.replay_depth, kind.replay_as_first_send, seed * 3 + 3);
    board.set_eager_end(kind.eager_end);
    board.set_ack_timeout(kind.ack_timeout_ms);
}

std::vector<std::uint32_t> words_for(const BoardKind& kind, int read, int board) {
    // With period 3, reads 0 to 5 get marks 0, 1, 2, 0, 1, 2.
    const int mark = kind.period > 0 ? read % kind.period : read;
    std::vector<std::uint32_t> words(kind.packets * 256);
    // Board in bits 28 to 30, mark in 16 to 27, word number in the low 16: board 1, mark 5, word
    // 300 is 0x1005012C. The fields wrap at 8 boards, 4096 marks and 65536 words (256 packets);
    // beyond that, words repeat and no longer tell reads apart.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint32_t>(board & 0x7) << 28 | static_cast<std::uint32_t>(mark & 0xFFF) << 16 |
                   static_cast<std::uint32_t>(i & 0xFFFF);
    return words;
}

Tally run_reads(const BoardKind& kind, Detector& detector, const ReadData& read_data, unsigned seed,
                std::chrono::milliseconds pause) {
    // The detector decides how many boards take part; kind.boards has no effect here, so the
    // caller must build the detector to match.
    for (int b = 0; b < detector.count(); ++b) apply(detector.board(b), kind, seed + static_cast<unsigned>(b) * 101);
    Tally tally;
    std::vector<std::uint8_t> buffer(kBlock);
    // The board's counter runs on across calls, hence the difference taken at the end.
    const int resends_before = detector.board(0).resend_requests();
    const auto start = std::chrono::steady_clock::now();
    for (int read = 0; read < kind.reads; ++read) {
        for (int b = 0; b < detector.count(); ++b) {
            Board& board = detector.board(b);
            // A board that reports an empty FIFO keeps one packet waiting.
            if (!kind.empty_fifo || board.fifo_packets() == 0) board.queue_words(words_for(kind, read, b));
        }
        const int result = read_data(buffer.data(), kBlock);
        std::vector<std::vector<Board::SentRequest>> sent;
        for (int b = 0; b < detector.count(); ++b) sent.push_back(detector.board(b).sent_requests());
        std::string why;
        // Must be tested before the cast to size_t below, which would turn a negative result into
        // a huge length. A result of 0 is not refused: it goes to matches, finds no header at 0
        // and counts as wrong.
        if (result < 0) {
            ++tally.refused;
            if (tally.first_refused.empty())
                tally.first_refused = "read " + std::to_string(read) + ": " + std::to_string(result);
        } else if (matches(kind, sent, buffer.data(), static_cast<std::size_t>(result), why)) {
            ++tally.intact;
        } else {
            ++tally.wrong;
            if (tally.first_wrong.empty()) tally.first_wrong = "read " + std::to_string(read) + ": " + why;
        }
        std::this_thread::sleep_for(pause);
    }
    // Includes queueing, judging and the pauses: 20 reads with a 5 ms pause take at least 100 ms.
    tally.time = std::chrono::steady_clock::now() - start;
    tally.resend_requests = detector.board(0).resend_requests() - resends_before;
    // Later users of the detector get undisturbed boards, but recording stays off, as apply turns
    // it off for any kind, and words still in a FIFO remain there.
    for (int b = 0; b < detector.count(); ++b) apply(detector.board(b), BoardKind{}, 0);
    return tally;
}

} // namespace board45
