#include "modules/module45/DataReadout.h"

#include <algorithm>
#include <cstring>

#include "modules/common/ModuleCodes.h"
#include "modules/module45/Log45.h"
#include "modules/module45/RegCommand.h"

namespace {

constexpr int kMaxBoards = RegisterLink::kMaxBoards;
constexpr std::uint32_t kFifoCountRegister = 3;
constexpr std::uint32_t kStatusRegister = 12;
constexpr std::uint32_t kPacketBytes = 1024;
constexpr std::uint32_t kMaxPacketsPerBoard = 8192;
constexpr std::uint32_t kPacketNumbers = 16384;

// Data packets: id, bytes 2-3 (a board's own, or the request's word),
// packet number, board index, type, then the payload.
constexpr int kPacketHeaderBytes = 10;
constexpr int kPacketFullBytes = 1034;
constexpr std::uint8_t kData1 = 0xAB;
constexpr std::uint8_t kData2 = 0xAC;
constexpr std::uint8_t kResentData1 = 0xBB;
constexpr std::uint8_t kResentData2 = 0xBC;
constexpr std::uint8_t kEndMarker = 0xAD;
constexpr std::uint8_t kResentEndMarker = 0xBD;

// The control-sign word that opens each board's part of a block.
constexpr std::uint32_t kBoardHeaderSign = 0xFFFFFFF2;

// Waits for data packets: the first wait of a call, and every wait after
// one timed out; the fourth time-out ends the call.
constexpr int kFirstDataWaitMs = 100;
constexpr int kLaterDataWaitMs = 1000;
constexpr int kMaxDataTimeouts = 4;

// The place of a packet in the block: empty; holding the packet; holding
// a packet that may be an earlier request's (a tagging board's packet with
// an earlier request's word), which a tagged copy replaces; or holding a
// packet that came before the board confirmed this request's data request,
// which counts until a copy that came after replaces it, and which is no
// packet of a request that expects none.
constexpr std::uint8_t kEmpty = 0;
constexpr std::uint8_t kPlaced = 1;
constexpr std::uint8_t kInDoubt = 2;
constexpr std::uint8_t kEarly = 3;

void put_le32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

struct DataReadout::BoardRead {
    std::uint32_t requested = 0; // n
    std::uint32_t expected = 0;  // packets the board reported and was asked for
    std::uint32_t data_offset = 0;
    // The word of the board's data request.
    std::uint16_t request_word = 0;
    // Of the expected packets: those placed, and those placed or in doubt.
    std::uint32_t placed = 0;
    std::uint32_t filled = 0;
    // When the board's confirmation of the data request arrived.
    UdpSocket::Stamp confirmed_at = UdpSocket::kNoStamp;
    bool ended = false;    // an end marker of this request was taken
    bool finished = false; // ended, and every expected packet placed
    // An end marker that may be an earlier request's, taken only when
    // nothing better comes, and why.
    Held held = Held::Nothing;
    bool held_resent = false;
    std::uint16_t held_number = 0;
    bool tag_seen = false;         // a datagram carried the request's word
    bool untagged_seen = false;    // a datagram carried another value
    bool data_seen = false;        // a data packet came
    bool resend_requested = false; // for packets its end marker left out
};

// What one read keeps per board, and what it dropped.
struct DataReadout::Read {
    int boards = 0;
    std::array<BoardRead, kMaxBoards> board{};
    long datagram_budget = 0;
    // The first packet that came twice with different payloads.
    int conflict_board = -1;
    std::uint16_t conflict_number = 0;
    unsigned stale = 0;        // of an earlier request
    unsigned out_of_range = 0; // numbered beyond the request, or cut short
    unsigned foreign = 0;      // from no board of this detector, or no packet at all

    BoardRead& of(int index) { return board[static_cast<size_t>(index)]; }
    const BoardRead& of(int index) const { return board[static_cast<size_t>(index)]; }
    bool all_finished() const {
        for (int i = 0; i < boards; ++i)
            if (!of(i).finished) return false;
        return true;
    }
};

DataReadout::DataReadout(const Options45& options, const UdpSocket& data, RegisterLink& link)
    : options_(options),
      data_(data),
      link_(link),
      receptions_(std::make_unique<std::uint8_t[]>(static_cast<size_t>(kMaxBoards) * kPacketNumbers)),
      slots_(std::make_unique<std::uint8_t[]>(static_cast<size_t>(kMaxBoards) * kMaxPacketsPerBoard)) {}

DataReadout::~DataReadout() = default;

int DataReadout::read(std::uint8_t* buffer, unsigned size) {
    Read read;
    read.boards = options_.board_count;
    const auto boards = static_cast<unsigned>(read.boards);
    const std::uint32_t limit =
        std::min<std::uint32_t>((size - kBoardHeaderBytes * boards) / boards / kPacketBytes, kMaxPacketsPerBoard);
    std::uint32_t offset = 0;
    int fifo_total = 0;
    for (int i = 0; i < read.boards; ++i) {
        std::uint32_t packets = 0;
        const int result = link_.rget(i, kFifoCountRegister, packets);
        if (result != 0) return result;
        if (options_.fifo_report_threshold != 0 && packets > options_.fifo_report_threshold)
            log45("pkts_in_fifo[%d] = %u", i, packets);
        fifo_total = static_cast<int>(std::min<std::uint32_t>(packets, 0x7FFFFFFF));
        BoardRead& board = read.of(i);
        board.requested = std::min(std::max<std::uint32_t>(packets, 1), limit);
        board.expected = std::min(packets, board.requested);
        board.data_offset = offset + kBoardHeaderBytes;
        offset += kBoardHeaderBytes + kPacketBytes * board.requested;
        read.datagram_budget += 16L * board.requested + 4096;
        const auto b = static_cast<size_t>(i);
        std::memset(&receptions_[b * kPacketNumbers], 0, kPacketNumbers);
        std::memset(&slots_[b * kMaxPacketsPerBoard], kEmpty, board.requested);
    }
    last_fifo_count_ = fifo_total;

    int result = request_data(read);
    if (result == 0) result = receive_packets(read, buffer);
    for (int i = 0; i < read.boards; ++i) {
        drop_held(read, read.of(i));
        read.stale += early_extras(read, i);
    }
    if (read.stale != 0 || read.out_of_range != 0 || read.foreign != 0)
        log45("ERROR: read dropped %u stale, %u out-of-range and %u foreign datagrams", read.stale, read.out_of_range,
              read.foreign);
    if (result != 0) return result;

    report_receptions(read);
    if (read.conflict_board >= 0) {
        log45("ERROR: board %d: packet %u came twice with different data, one of them from an earlier request",
              read.conflict_board, read.conflict_number);
        return module_code::kDataLost;
    }
    if (packets_lost(read)) return module_code::kDataLost;
    for (int i = 0; i < read.boards; ++i) {
        const BoardRead& current = read.of(i);
        if (current.data_seen) habits_.request_read(i, !current.untagged_seen);
    }
    return static_cast<int>(pack_block(read, buffer));
}

unsigned DataReadout::early_extras(const Read& read, int board) {
    // Packets beyond what the board reported that came before it confirmed
    // the request: an empty FIFO's request gets no packet of an earlier one.
    const BoardRead& current = read.of(board);
    std::uint8_t* slots = &slots_[static_cast<size_t>(board) * kMaxPacketsPerBoard];
    unsigned count = 0;
    for (std::uint32_t k = current.expected; k < current.requested; ++k) {
        if (slots[k] != kEarly) continue;
        slots[k] = kEmpty;
        ++count;
    }
    return count;
}

int DataReadout::request_data(Read& read) {
    // Whatever waits on the data socket now answers an earlier request: a
    // late end marker would end this read early, a late packet would take
    // the place of this request's.
    read.stale += data_.drain();
    for (int i = 0; i < read.boards; ++i) {
        const int result = link_.rset(i, reg_command::kDataRequest, read.of(i).requested);
        if (result != 0) return result;
        read.of(i).request_word = link_.data_request_word(i);
        read.of(i).confirmed_at = link_.confirmed_at(i);
    }
    return 0;
}

int DataReadout::receive_packets(Read& read, std::uint8_t* buffer) {
    int timeouts = 0;
    long datagrams = 0;
    while (!read.all_finished()) {
        const int wait_ms = timeouts == 0 ? kFirstDataWaitMs : kLaterDataWaitMs;
        const auto deadline = UdpSocket::Clock::now() + std::chrono::milliseconds(wait_ms);
        const int received = data_.receive_until(deadline, *batch_);
        if (received < 0) {
            ++timeouts;
            // Silence: what is held is all that will come.
            take_held_ends(read);
            if (read.all_finished()) break;
            // Boards that ended with packets missing had a resend request
            // and a long wait to send them.
            if (timeouts >= 2 && only_losses_left(read)) break;
            if (timeouts == 1) link_.request_resend();
            if (timeouts == kMaxDataTimeouts) {
                log45("exception while data_skt_->recv(src,packet,1000)");
                std::uint32_t status = 0;
                link_.rget(0, kStatusRegister, status);
                log45("acq_state = %x", status);
                return module_code::kTimeout;
            }
            continue;
        }
        for (int i = 0; i < received; ++i) {
            const Datagram datagram{batch_->bytes(i), batch_->length(i), batch_->sender(i), batch_->arrived(i)};
            if (options_.debug_level >= 3)
                log45("data_skt_->recv returned normally. packetsize = %d", datagram.length);
            handle_datagram(read, buffer, datagram);
        }
        link_.flush_acknowledges();
        // Packets without an end, or a stream of strays, end the call too.
        datagrams += received;
        if (datagrams > read.datagram_budget) {
            log45("ERROR: too many datagrams without the end of the data, read abandoned");
            return module_code::kTimeout;
        }
    }
    return 0;
}

void DataReadout::handle_datagram(Read& read, std::uint8_t* buffer, const Datagram& datagram) {
    const std::uint8_t* packet = datagram.bytes;
    if (datagram.length < kPacketHeaderBytes) {
        ++read.foreign;
        return;
    }
    const int board = packet[6];
    // Data count only from the board that the packet names.
    if (board >= read.boards || datagram.from != link_.board(board)) {
        ++read.foreign;
        return;
    }
    const std::uint16_t id = reg_command::get_le16(&packet[0]);
    const std::uint8_t type = packet[8];
    const bool data = type == kData1 || type == kData2 || type == kResentData1 || type == kResentData2;
    const bool end = type == kEndMarker || type == kResentEndMarker;
    if (!data && !end) {
        link_.acknowledge_later(board, id);
        return;
    }
    BoardRead& current = read.of(board);
    const TagSays says = tag_of(read, board, packet);
    if (end) {
        // Acknowledged after the resend request that it may cause: a board
        // may take the acknowledge of its end marker as the end of the
        // request and forget what it still holds.
        handle_end_marker(read, board, packet, says);
        link_.acknowledge_later(board, id);
        return;
    }
    link_.acknowledge_later(board, id);
    current.data_seen = true;
    const std::uint16_t number = reg_command::get_le16(&packet[4]);
    if (type == kResentData1 || type == kResentData2) {
        if (options_.debug_level >= 1) report45("resent packet[%d] buf %d\n", board, id & 0xFFF);
    }
    if (number < kPacketNumbers) {
        auto& count = receptions_[static_cast<size_t>(board) * kPacketNumbers + number];
        if (count < 255) ++count;
    }
    if (datagram.length != kPacketFullBytes || number >= current.requested) {
        ++read.out_of_range;
        return;
    }
    if (current.finished) {
        after_finish(read, board, buffer, number, packet + kPacketHeaderBytes);
        return;
    }
    place(read, board, buffer, number, packet + kPacketHeaderBytes, says != TagSays::EarlierRequest,
          before_confirmation(current, datagram.arrived));
}

DataReadout::TagSays DataReadout::tag_of(Read& read, int board, const std::uint8_t* packet) {
    BoardRead& current = read.of(board);
    const std::uint16_t value = reg_command::get_le16(&packet[2]);
    if (value == current.request_word) {
        current.tag_seen = true;
        return TagSays::ThisRequest;
    }
    current.untagged_seen = true;
    if (!habits_.tags(board)) return TagSays::Nothing;
    // Every request's word has the data request command in its low byte;
    // any other value shows that the board has stopped tagging.
    if ((value & 0xFF) == reg_command::kDataRequest) return TagSays::EarlierRequest;
    stop_tagging(read, board);
    return TagSays::Nothing;
}

bool DataReadout::before_confirmation(const BoardRead& board, UdpSocket::Stamp arrived) {
    // The board sends a request's datagrams only after its confirmation.
    return arrived != UdpSocket::kNoStamp && board.confirmed_at != UdpSocket::kNoStamp &&
           arrived < board.confirmed_at;
}

void DataReadout::stop_tagging(Read& read, int board) {
    // What the read held back for want of the word is read as any untagged
    // board's would have been.
    habits_.stopped_tagging(board);
    if (options_.debug_level >= 1) log45("board %d no longer tags its data packets", board);
    BoardRead& current = read.of(board);
    std::uint8_t* slots = &slots_[static_cast<size_t>(board) * kMaxPacketsPerBoard];
    for (std::uint32_t k = 0; k < current.requested; ++k) {
        if (slots[k] != kInDoubt) continue;
        slots[k] = kPlaced;
        if (k < current.expected) ++current.placed;
    }
    if (current.held == Held::EarlierWord) {
        current.held = Held::Nothing;
        end_of_untagged(read, board, current.held_number, current.held_resent);
    } else if (current.ended && !current.finished) {
        current.finished = current.placed == current.expected;
    }
}

void DataReadout::handle_end_marker(Read& read, int board, const std::uint8_t* packet, TagSays says) {
    const std::uint16_t number = reg_command::get_le16(&packet[4]);
    const bool resent = packet[8] == kResentEndMarker;
    if (says == TagSays::EarlierRequest) {
        hold_end(read, board, number, resent, Held::EarlierWord);
        return;
    }
    end_of_untagged(read, board, number, resent);
}

void DataReadout::end_of_untagged(Read& read, int board, std::uint16_t number, bool resent) {
    // An end marker is taken whenever it came: one that overtook the
    // confirmation on its way would otherwise cost a wait into a time-out.
    if (number == habits_.last_end_marker(board)) {
        // A resent end marker of the last number is one whose acknowledge
        // was lost; an end marker of the last number from a board that
        // numbers them is a late one.
        if (resent) {
            hold_end(read, board, number, resent, Held::ResentRepeat);
            return;
        }
        if (habits_.numbers_end_markers(board)) {
            hold_end(read, board, number, resent, Held::RepeatedNumber);
            return;
        }
    }
    take_end(read, board, number);
}

void DataReadout::place(Read& read, int board, std::uint8_t* buffer, std::uint16_t number,
                        const std::uint8_t* payload, bool verified, bool early) {
    BoardRead& current = read.of(board);
    std::uint8_t& slot = slots_[static_cast<size_t>(board) * kMaxPacketsPerBoard + number];
    std::uint8_t* to = buffer + current.data_offset + kPacketBytes * number;
    const bool expected = number < current.expected;
    const std::uint8_t placed = early ? kEarly : kPlaced;
    switch (slot) {
    case kEmpty:
        std::memcpy(to, payload, kPacketBytes);
        slot = verified ? placed : kInDoubt;
        if (expected) {
            ++current.filled;
            if (verified) ++current.placed;
        }
        break;
    case kInDoubt:
        ++read.stale; // one of the two is, and the tagged one stays
        if (!verified) break;
        std::memcpy(to, payload, kPacketBytes);
        slot = placed;
        if (expected) ++current.placed;
        break;
    case kEarly:
        if (!verified) {
            ++read.stale;
            break;
        }
        // A copy that came after the confirmation is this request's; of two
        // that came before, neither need be.
        if (std::memcmp(to, payload, kPacketBytes) != 0) {
            ++read.stale;
            std::memcpy(to, payload, kPacketBytes);
        }
        if (!early) slot = kPlaced;
        break;
    default:
        if (early) {
            ++read.stale; // cannot be: a later copy came first
            break;
        }
        mark_conflict(read, board, number, to, payload, verified);
        break;
    }
    if (current.ended && !current.finished) current.finished = current.placed == current.expected;
}

void DataReadout::after_finish(Read& read, int board, const std::uint8_t* buffer, std::uint16_t number,
                               const std::uint8_t* payload) {
    // The board's end marker closed its request with every packet in place:
    // a resent copy changes nothing, and any other packet is a late one of
    // an earlier request, which must neither fail this read nor fill the
    // packet of a board that reported none.
    const BoardRead& current = read.of(board);
    const std::uint8_t slot = slots_[static_cast<size_t>(board) * kMaxPacketsPerBoard + number];
    const bool copy = (slot == kPlaced || slot == kEarly) &&
                      std::memcmp(buffer + current.data_offset + kPacketBytes * number, payload, kPacketBytes) == 0;
    if (!copy) ++read.stale;
}

void DataReadout::mark_conflict(Read& read, int board, std::uint16_t number, const std::uint8_t* placed,
                                const std::uint8_t* payload, bool verified) {
    if (!verified) {
        ++read.stale;
        return;
    }
    // A resend carries the same data; another payload under the same
    // number is an earlier request's packet, and which copy is cannot be
    // told.
    if (read.conflict_board < 0 && std::memcmp(placed, payload, kPacketBytes) != 0) {
        read.conflict_board = board;
        read.conflict_number = number;
    }
}

void DataReadout::take_end(Read& read, int board, std::uint16_t number) {
    habits_.end_marker_taken(board, number);
    BoardRead& current = read.of(board);
    drop_held(read, current);
    current.ended = true;
    current.finished = current.placed == current.expected;
    // The end marker may have overtaken packets, or be an earlier
    // request's: the board is asked once for what is missing.
    if (!current.finished && !current.resend_requested) {
        // The packets here are acknowledged first, so that the boards send
        // again only what is missing: copies of packets already here could
        // outlast this read and, without a tag, pass for the next read's.
        link_.flush_acknowledges();
        link_.request_resend();
        current.resend_requested = true;
    }
}

void DataReadout::hold_end(Read& read, int board, std::uint16_t number, bool resent, Held why) {
    BoardRead& current = read.of(board);
    if (current.ended) {
        if (why != Held::ResentRepeat) ++read.stale;
        return;
    }
    drop_held(read, current);
    current.held = why;
    current.held_resent = resent;
    current.held_number = number;
}

void DataReadout::drop_held(Read& read, BoardRead& board) {
    // A resent end marker of the last number is the last request's, whose
    // acknowledge was lost: no stale datagram.
    if (board.held != Held::Nothing && board.held != Held::ResentRepeat) ++read.stale;
    board.held = Held::Nothing;
}

void DataReadout::take_held_ends(Read& read) {
    for (int i = 0; i < read.boards; ++i) {
        BoardRead& current = read.of(i);
        if (current.ended || current.held == Held::Nothing || current.filled < current.expected) continue;
        switch (current.held) {
        case Held::EarlierWord:
            // Not one datagram of this request carried its word: the board
            // tags with words of its own, and its datagrams are this
            // request's.
            if (current.tag_seen) continue;
            stop_tagging(read, i); // takes the held end marker
            continue;
        case Held::RepeatedNumber:
        case Held::ResentRepeat:
            habits_.stopped_numbering(i);
            if (options_.debug_level >= 1) log45("board %d repeated its end-marker number", i);
            break;
        case Held::Nothing: break;
        }
        const std::uint16_t number = current.held_number;
        current.held = Held::Nothing; // taken, not dropped
        take_end(read, i, number);
    }
}

bool DataReadout::only_losses_left(const Read& read) const {
    for (int i = 0; i < read.boards; ++i) {
        const BoardRead& current = read.of(i);
        if (!current.finished && !current.ended) return false;
    }
    return true;
}

void DataReadout::report_receptions(const Read& read) const {
    if (options_.debug_level < 1) return;
    for (int j = 0; j < read.boards; ++j) {
        const auto b = static_cast<size_t>(j);
        for (std::uint32_t k = 0; k < read.of(j).requested; ++k) {
            const int count = receptions_[b * kPacketNumbers + k];
            if (count != 1) report45("+++ pkts[%d][%u] = %d\n", j, k, count);
        }
    }
}

bool DataReadout::packets_lost(const Read& read) const {
    bool lost = false;
    for (int i = 0; i < read.boards; ++i) {
        const BoardRead& current = read.of(i);
        if (current.placed == current.expected) continue;
        log45("ERROR: board %d: %u of %u packets did not arrive", i, current.expected - current.placed,
              current.expected);
        lost = true;
    }
    return lost;
}

unsigned DataReadout::pack_block(const Read& read, std::uint8_t* buffer) const {
    // A board may send fewer packets than it was asked for (it had fewer
    // than the request): each board's packets are moved together behind
    // its header, and the block ends after the last one.
    std::uint32_t out = 0;
    for (int i = 0; i < read.boards; ++i) {
        const BoardRead& current = read.of(i);
        put_le32(buffer + out, kBoardHeaderSign);
        put_le32(buffer + out + 4, static_cast<std::uint32_t>(i));
        out += kBoardHeaderBytes;
        const std::uint8_t* slots = &slots_[static_cast<size_t>(i) * kMaxPacketsPerBoard];
        for (std::uint32_t k = 0; k < current.requested; ++k) {
            if (slots[k] != kPlaced && slots[k] != kEarly) continue;
            std::uint8_t* from = buffer + current.data_offset + kPacketBytes * k;
            if (from != buffer + out) std::memmove(buffer + out, from, kPacketBytes);
            out += kPacketBytes;
        }
    }
    return out;
}
