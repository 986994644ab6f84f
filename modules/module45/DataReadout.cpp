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

// The place of a packet in the block: empty; holding this request's packet;
// holding a packet that may be an earlier request's (a tagging board's
// packet with an earlier request's word), which a tagged copy replaces;
// holding a late copy of a packet that an earlier read received (a resend
// of it, or its first send that the earlier read never had), which this
// request's own packet of that number replaces, and which counts only once
// the board had its chance to send that one; or, beyond the packets the
// board reported, contested by two different packets, of which it owed
// neither. kFirstSent marks a packet whose first send came as the
// request's own (no resend, no late one).
constexpr std::uint8_t kEmpty = 0;
constexpr std::uint8_t kPlaced = 1;
constexpr std::uint8_t kInDoubt = 2;
constexpr std::uint8_t kOld = 3;
constexpr std::uint8_t kContested = 4;
constexpr std::uint8_t kStateMask = 0x7F;
constexpr std::uint8_t kFirstSent = 0x80;

std::uint8_t state_of(std::uint8_t slot) { return slot & kStateMask; }
bool holds_packet(std::uint8_t slot) { return state_of(slot) == kPlaced || state_of(slot) == kOld; }

constexpr UdpSocket::Clock::time_point kNever = UdpSocket::Clock::time_point::max();

void put_le32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

struct DataReadout::BoardRead {
    int index = 0;
    std::uint32_t requested = 0; // n
    std::uint32_t expected = 0;  // packets the board reported and was asked for
    std::uint32_t data_offset = 0;
    // The word of the board's data request, and when it was first sent.
    std::uint16_t request_word = 0;
    UdpSocket::Stamp requested_at = UdpSocket::kNoStamp;
    UdpSocket::Stamp confirmed_at = UdpSocket::kNoStamp; // the confirmation that came
    // Of the expected packets: those placed (this request's or copies of
    // earlier ones), those placed or in doubt, and the copies.
    std::uint32_t placed = 0;
    std::uint32_t filled = 0;
    std::uint32_t old = 0;
    bool ended = false;    // an end marker of this request was taken
    bool finished = false; // ended, and every expected packet placed
    UdpSocket::Stamp ended_at = UdpSocket::kNoStamp;
    // An end marker that may be an earlier request's, taken only when
    // nothing better comes, and why.
    Held held = Held::Nothing;
    bool held_resent = false;
    std::uint16_t held_number = 0;
    bool tag_seen = false;      // a data packet carried the request's word
    bool end_tagged = false;    // so did the end marker taken
    bool contrary_seen = false; // a datagram carried a value no recent request had
    bool data_seen = false;     // a data packet came
    // Once the board ended with packets missing or copies in place: when
    // the resend request is due, whether it went out, and whether the
    // copies count.
    UdpSocket::Clock::time_point step_due = kNever;
    bool resend_requested = false;
    bool copies_accepted = false;
    // End markers acknowledged only once the request is settled or its
    // resend asked for: a board may take that acknowledge as the end of the
    // request and forget what it still holds.
    std::array<std::uint16_t, 8> end_ids{};
    int end_id_count = 0;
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
      slots_(std::make_unique<std::uint8_t[]>(static_cast<size_t>(kMaxBoards) * kSlotsPerBoard)),
      digests_(std::make_unique<std::uint64_t[]>(static_cast<size_t>(kMaxBoards) * kSlotsPerBoard)) {}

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
        if (result != 0) {
            log45("ERROR: board %d (%s) did not answer the read of its FIFO count (%d)", i, link_.describe(i).c_str(),
                  result);
            return result;
        }
        if (options_.fifo_report_threshold != 0 && packets > options_.fifo_report_threshold)
            log45("pkts_in_fifo[%d] = %u", i, packets);
        fifo_total = static_cast<int>(std::min<std::uint32_t>(packets, 0x7FFFFFFF));
        BoardRead& board = read.of(i);
        board.index = i;
        board.requested = std::min(std::max<std::uint32_t>(packets, 1), limit);
        board.expected = std::min(packets, board.requested);
        board.data_offset = offset + kBoardHeaderBytes;
        offset += kBoardHeaderBytes + kPacketBytes * board.requested;
        read.datagram_budget += 16L * board.requested + 4096;
        const auto b = static_cast<size_t>(i);
        std::memset(&receptions_[b * kPacketNumbers], 0, kPacketNumbers);
        std::memset(slots_of(i), kEmpty, board.requested);
    }
    last_fifo_count_ = fifo_total;

    int result = request_data(read);
    if (result == 0) result = receive_packets(read, buffer);
    remember_packets(read);
    reorder_.read_ended();
    for (int i = 0; i < read.boards; ++i) {
        drop_held(read, read.of(i));
        read.stale += old_extras(i, read.of(i));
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
        if (current.data_seen)
            habits_.request_read(i, current.tag_seen && current.end_tagged && !current.contrary_seen);
    }
    return static_cast<int>(pack_block(read, buffer));
}

unsigned DataReadout::old_extras(int board, const BoardRead& current) {
    // Packets beyond what the board reported are delivered only when they
    // are no copies of earlier ones: the board's own count says it owed
    // none, and a copy that is no late one cannot be told from one that is.
    std::uint8_t* slots = slots_of(board);
    const std::uint64_t* digests = digests_of(board);
    unsigned count = 0;
    for (std::uint32_t k = current.expected; k < current.requested; ++k) {
        const std::uint8_t state = state_of(slots[k]);
        if (state != kOld && (state != kPlaced || !history_.seen(digests[k]))) continue;
        slots[k] = kEmpty;
        ++count;
    }
    return count;
}

void DataReadout::remember_packets(const Read& read) {
    for (int i = 0; i < read.boards; ++i) {
        const std::uint8_t* slots = slots_of(i);
        const std::uint64_t* digests = digests_of(i);
        for (std::uint32_t k = 0; k < read.of(i).requested; ++k) {
            if (!holds_packet(slots[k])) continue;
            // Its first send may still be on its way.
            // A copy that the read did not take as the board's own shows
            // no habit.
            if ((slots[k] & kFirstSent) == 0)
                outstanding_.add(digests[k]);
            else if ((state_of(slots[k]) == kPlaced || read.of(i).copies_accepted) && history_.seen(digests[k]))
                habits_.repeated_packets(i);
            history_.remember(digests[k]);
        }
    }
}

int DataReadout::request_data(Read& read) {
    // Whatever waits on the data socket now answers an earlier request: a
    // late end marker would end this read early, a late packet would take
    // the place of this request's.
    read.stale += data_.drain();
    for (int i = 0; i < read.boards; ++i) {
        const int result = link_.rset(i, reg_command::kDataRequest, read.of(i).requested);
        if (result != 0) {
            log45("ERROR: board %d (%s) did not confirm its data request (%d)", i, link_.describe(i).c_str(), result);
            return result;
        }
        BoardRead& board = read.of(i);
        board.request_word = link_.data_request_word(i);
        board.requested_at = link_.data_requested_at(i);
        board.confirmed_at = link_.confirmed_at(i);
        habits_.request_sent(i, board.request_word);
    }
    return 0;
}

int DataReadout::receive_packets(Read& read, std::uint8_t* buffer) {
    int timeouts = 0;
    long datagrams = 0;
    int result = 0;
    while (!read.all_finished()) {
        const int wait_ms = timeouts == 0 ? kFirstDataWaitMs : kLaterDataWaitMs;
        auto deadline = UdpSocket::Clock::now() + std::chrono::milliseconds(wait_ms);
        const auto step = next_step(read);
        const bool step_first = step < deadline;
        if (step_first) deadline = step;
        const int received = data_.receive_until(deadline, *batch_);
        if (received < 0 && step_first) {
            run_steps(read);
            continue;
        }
        if (received < 0) {
            ++timeouts;
            // Silence: what is held is all that will come.
            take_held_ends(read);
            accept_copies(read);
            if (read.all_finished()) break;
            // Boards that ended with packets missing had a resend request
            // and a long wait to send them.
            if (timeouts >= 2 && only_losses_left(read)) break;
            if (timeouts == 1) link_.request_resend();
            if (timeouts == kMaxDataTimeouts) {
                log45("exception while data_skt_->recv(src,packet,1000)");
                // The silent boards are named before the status read, which
                // a dead board 0 makes wait into its own time-outs.
                report_silent(read);
                std::uint32_t status = 0;
                const int status_read = link_.rget(0, kStatusRegister, status);
                if (status_read == 0)
                    log45("acq_state = %x", status);
                else
                    log45("acq_state not read: board 0 (%s) did not answer (%d)", link_.describe(0).c_str(),
                          status_read);
                result = module_code::kTimeout;
                break;
            }
            continue;
        }
        for (int i = 0; i < received; ++i) {
            const Datagram datagram{batch_->bytes(i), batch_->length(i), batch_->sender(i), batch_->arrived(i)};
            if (options_.debug_level >= 3)
                log45("data_skt_->recv returned normally. packetsize = %d", datagram.length);
            handle_datagram(read, buffer, datagram);
        }
        run_steps(read);
        link_.flush_acknowledges();
        // Packets without an end, or a stream of strays, end the call too.
        datagrams += received;
        if (datagrams > read.datagram_budget) {
            log45("ERROR: too many datagrams without the end of the data, read abandoned");
            result = module_code::kTimeout;
            break;
        }
    }
    // Every end marker is acknowledged, whatever became of the read.
    for (int i = 0; i < read.boards; ++i) acknowledge_ends(read.of(i));
    link_.flush_acknowledges();
    return result;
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
    BoardRead& current = read.of(board);
    if (!data && !end) {
        link_.acknowledge_later(board, id);
        return;
    }
    if (datagram.arrived != UdpSocket::kNoStamp && current.requested_at != UdpSocket::kNoStamp &&
        datagram.arrived < current.requested_at) {
        // Sent before the board could know of this request.
        link_.acknowledge_later(board, id);
        ++read.stale;
        return;
    }
    const TagSays says = tag_of(read, board, packet);
    if (end) {
        handle_end_marker(read, board, packet, says, id, datagram.arrived);
        return;
    }
    link_.acknowledge_later(board, id);
    current.data_seen = true;
    const std::uint16_t number = reg_command::get_le16(&packet[4]);
    const bool resent = type == kResentData1 || type == kResentData2;
    if (resent && options_.debug_level >= 1) report45("resent packet[%d] buf %d\n", board, id & 0xFFF);
    if (number < kPacketNumbers) {
        auto& count = receptions_[static_cast<size_t>(board) * kPacketNumbers + number];
        if (count < 255) ++count;
    }
    if (datagram.length != kPacketFullBytes || number >= current.requested) {
        ++read.out_of_range;
        return;
    }
    const std::uint8_t* payload = packet + kPacketHeaderBytes;
    if (number >= current.expected && datagram.arrived != UdpSocket::kNoStamp &&
        datagram.arrived < current.confirmed_at) {
        // A packet the board did not report, before the confirmation that
        // came: on a board that reported an empty FIFO, most likely a late
        // one that the network held back.
        ++read.stale;
        return;
    }
    if (current.finished)
        after_finish(read, board, buffer, Packet{id, number, payload, resent});
    else
        place(read, board, buffer, Packet{id, number, payload, resent},
              says == TagSays::EarlierRequest                       ? Trust::EarlierWord
              : says == TagSays::ThisRequest && habits_.tags(board) ? Trust::Tagged
                                                                    : Trust::Content);
    // A first-sent packet of this request that its end marker overtook
    // shows how far the network reorders.
    if (!resent && current.ended && datagram.arrived != UdpSocket::kNoStamp &&
        current.ended_at != UdpSocket::kNoStamp && datagram.arrived > current.ended_at &&
        holds_packet(slots_of(board)[number]) &&
        std::memcmp(buffer + current.data_offset + kPacketBytes * number, payload, kPacketBytes) == 0)
        reorder_.overtaken_by(std::chrono::nanoseconds(datagram.arrived - current.ended_at));
}

DataReadout::TagSays DataReadout::tag_of(Read& read, int board, const std::uint8_t* packet) {
    BoardRead& current = read.of(board);
    const std::uint16_t value = reg_command::get_le16(&packet[2]);
    if (value == current.request_word) {
        if (packet[8] != kEndMarker && packet[8] != kResentEndMarker) current.tag_seen = true;
        return TagSays::ThisRequest;
    }
    // A late datagram carries its own request's word: that is a tag too.
    if (habits_.earlier_word(board, value)) return habits_.tags(board) ? TagSays::EarlierRequest : TagSays::Nothing;
    current.contrary_seen = true;
    if (habits_.tags(board)) stop_tagging(read, board);
    return TagSays::Nothing;
}

void DataReadout::stop_tagging(Read& read, int board) {
    // What the read held back for want of the word is read as any untagged
    // board's would have been.
    habits_.stopped_tagging(board);
    if (options_.debug_level >= 1) log45("board %d no longer tags its data packets", board);
    BoardRead& current = read.of(board);
    std::uint8_t* slots = slots_of(board);
    const std::uint64_t* digests = digests_of(board);
    for (std::uint32_t k = 0; k < current.requested; ++k) {
        if (state_of(slots[k]) != kInDoubt) continue;
        const bool first = (slots[k] & kFirstSent) != 0;
        const bool old = first ? !outstanding_.empty() && outstanding_.take(digests[k]) : history_.seen(digests[k]);
        slots[k] = static_cast<std::uint8_t>(old ? kOld : kPlaced | (first ? kFirstSent : 0));
        if (k >= current.expected) continue;
        ++current.placed;
        if (old) ++current.old;
    }
    if (current.held == Held::EarlierWord) {
        current.held = Held::Nothing;
        end_of_untagged(read, board, current.held_number, current.held_resent);
    } else {
        settle(read, board);
    }
}

void DataReadout::handle_end_marker(Read& read, int board, const std::uint8_t* packet, TagSays says, std::uint16_t id,
                                    UdpSocket::Stamp arrived) {
    BoardRead& current = read.of(board);
    const std::uint16_t number = reg_command::get_le16(&packet[4]);
    const bool resent = packet[8] == kResentEndMarker;
    if (says == TagSays::EarlierRequest) {
        hold_end(read, board, number, resent, Held::EarlierWord);
    } else {
        const bool was_ended = current.ended;
        end_of_untagged(read, board, number, resent);
        if (!was_ended && current.ended) {
            current.ended_at = arrived;
            current.end_tagged = says == TagSays::ThisRequest;
        }
    }
    // The end of a request that still waits for packets is acknowledged
    // once they came or were asked for again.
    if (current.ended && !current.finished && current.end_id_count < static_cast<int>(current.end_ids.size()))
        current.end_ids[static_cast<size_t>(current.end_id_count++)] = id;
    else
        link_.acknowledge_later(board, id);
}

void DataReadout::end_of_untagged(Read& read, int board, std::uint16_t number, bool resent) {
    // An end marker is taken whenever it came after the request: one that
    // overtook the confirmation on its way would otherwise cost a wait into
    // a time-out.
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

DataReadout::Copy DataReadout::suspect(int board, const Packet& packet, std::uint64_t digest) {
    // A resend may be one the board made for an earlier request whatever
    // came of that request. A first send is late where an earlier read took
    // its packet from a resend. A first send of a packet whose first send
    // already came is that board sending it again: for this request, from a
    // board seen doing so (ids restarting, data repeating); from any other
    // board perhaps a replay of an earlier packet whose id took the
    // acknowledge of this request's packet, which may still be on its way.
    if (packet.resent) return history_.seen(digest) ? Copy::Late : Copy::None;
    if (!outstanding_.empty() && outstanding_.take(digest)) {
        reorder_.copy_came_late();
        return Copy::Late;
    }
    if (habits_.repeats_packets(board) || !history_.seen(digest)) return Copy::None;
    return Copy::Repeat;
}

void DataReadout::place(Read& read, int board, std::uint8_t* buffer, const Packet& packet, Trust trust) {
    BoardRead& current = read.of(board);
    std::uint8_t& slot = slots_of(board)[packet.number];
    std::uint64_t& digest = digests_of(board)[packet.number];
    std::uint8_t* to = buffer + current.data_offset + kPacketBytes * packet.number;
    const bool expected = packet.number < current.expected;
    const bool doubt = trust == Trust::EarlierWord;
    const std::uint64_t arriving = PacketDigests::of(board, packet.id, packet.number, packet.payload);
    const bool same_payload = holds_packet(slot) && std::memcmp(to, packet.payload, kPacketBytes) == 0;
    if (same_payload && digest == arriving) {
        // The same packet again. A first send of it that was no late one is
        // the request's own, and so is what is in place; a repeat of an
        // earlier packet stays a copy, one the board sent as its own.
        if (packet.resent || doubt || (slot & kFirstSent) != 0) return;
        const Copy copy = suspect(board, packet, digest);
        if (copy == Copy::Late) return;
        slot |= kFirstSent;
        if (copy == Copy::None && state_of(slot) == kOld) {
            slot = kPlaced | kFirstSent;
            if (expected) --current.old;
            settle(read, board);
        }
        return;
    }
    // A tagging board's packet with the request's word is its own at once.
    const Copy copy = doubt || trust == Trust::Tagged ? Copy::None : suspect(board, packet, arriving);
    const bool old = copy != Copy::None;
    const auto put = [&](std::uint8_t state) {
        std::memcpy(to, packet.payload, kPacketBytes);
        digest = arriving;
        slot = static_cast<std::uint8_t>(state | (packet.resent || copy == Copy::Late ? 0 : kFirstSent));
        if (!expected) return;
        ++current.placed;
        if (state == kOld) ++current.old;
    };
    switch (state_of(slot)) {
    case kEmpty:
        if (expected) ++current.filled;
        if (doubt) {
            std::memcpy(to, packet.payload, kPacketBytes);
            digest = arriving;
            slot = static_cast<std::uint8_t>(kInDoubt | (packet.resent ? 0 : kFirstSent));
            break;
        }
        put(old ? kOld : kPlaced);
        break;
    case kInDoubt:
        ++read.stale; // one of the two is, and the tagged one stays
        if (doubt) break;
        put(old ? kOld : kPlaced);
        break;
    case kOld:
        // Of two copies of earlier packets the first stays until this
        // request's own comes, which replaces it. A first send that the
        // board sent as its own outranks a late copy; two different ones of
        // one number cannot be told apart.
        ++read.stale;
        if (doubt || copy == Copy::Late) break;
        if (copy == Copy::Repeat && (slot & kFirstSent) == 0) {
            std::memcpy(to, packet.payload, kPacketBytes);
            digest = arriving;
            slot = kOld | kFirstSent;
            break;
        }
        if (copy == Copy::Repeat) {
            if (!expected) {
                slot = kContested;
            } else if (read.conflict_board < 0) {
                read.conflict_board = board;
                read.conflict_number = packet.number;
            }
            break;
        }
        if (expected) {
            --current.old;
            --current.placed;
        }
        put(kPlaced);
        break;
    case kContested: ++read.stale; break;
    default:
        if (doubt || old) {
            ++read.stale; // a late copy of an earlier packet
            break;
        }
        // Another packet (another id) with the payload in place, as a board
        // whose data repeat sends: the block is the same whichever is this
        // request's, and the one in place stays.
        if (same_payload) {
            ++read.stale;
            break;
        }
        // Two different packets of one number, neither a late one by what
        // came before. From a board that never sent a packet again, the one
        // an earlier read received is a copy; otherwise which one the board
        // sent for this request cannot be told. Beyond what the board
        // reported it owed neither.
        if (!habits_.repeats_packets(board)) {
            const bool in_place_seen = history_.seen(digest);
            if (in_place_seen != history_.seen(arriving)) {
                ++read.stale;
                if (!in_place_seen) break;
                if (expected) --current.placed;
                put(kPlaced);
                break;
            }
        }
        if (!expected) {
            ++read.stale;
            slot = kContested;
            break;
        }
        if (read.conflict_board < 0) {
            read.conflict_board = board;
            read.conflict_number = packet.number;
        }
        break;
    }
    settle(read, board);
}

void DataReadout::after_finish(Read& read, int board, const std::uint8_t* buffer, const Packet& packet) {
    // The board's request is read whole: a resent copy changes nothing, and
    // any other packet is a late one of an earlier request, which must
    // neither fail this read nor fill the packet of a board that reported
    // none.
    const BoardRead& current = read.of(board);
    const bool copy =
        holds_packet(slots_of(board)[packet.number]) &&
        std::memcmp(buffer + current.data_offset + kPacketBytes * packet.number, packet.payload, kPacketBytes) == 0;
    if (!copy) ++read.stale;
    // A late first send that came after all: no later first send of its
    // packet is late.
    if (!packet.resent && !outstanding_.empty())
        outstanding_.take(PacketDigests::of(board, packet.id, packet.number, packet.payload));
}

void DataReadout::take_end(Read& read, int board, std::uint16_t number) {
    habits_.end_marker_taken(board, number);
    BoardRead& current = read.of(board);
    drop_held(read, current);
    current.ended = true;
    settle(read, board);
    // Packets the end marker overtook get the reorder window to come
    // before they are asked for again.
    if (!current.finished && current.step_due == kNever)
        current.step_due = UdpSocket::Clock::now() + reorder_.window();
}

void DataReadout::settle(Read& read, int board) {
    BoardRead& current = read.of(board);
    if (current.finished || !current.ended || current.placed != current.expected) return;
    if (current.old != 0 && !current.copies_accepted) return;
    current.finished = true;
    current.step_due = kNever;
    acknowledge_ends(current);
}

void DataReadout::acknowledge_ends(BoardRead& board) {
    for (int i = 0; i < board.end_id_count; ++i)
        link_.acknowledge_later(board.index, board.end_ids[static_cast<size_t>(i)]);
    board.end_id_count = 0;
}

UdpSocket::Clock::time_point DataReadout::next_step(const Read& read) {
    auto earliest = kNever;
    for (int i = 0; i < read.boards; ++i)
        if (!read.of(i).finished) earliest = std::min(earliest, read.of(i).step_due);
    return earliest;
}

void DataReadout::run_steps(Read& read) {
    const auto now = UdpSocket::Clock::now();
    for (int i = 0; i < read.boards; ++i) {
        BoardRead& current = read.of(i);
        if (current.finished || current.step_due > now) continue;
        // The packets here are acknowledged first, so that the boards send
        // again only what is missing; the end marker after the request, so
        // that the board still holds what it is asked for.
        current.step_due = kNever;
        link_.flush_acknowledges();
        link_.request_resend();
        current.resend_requested = true;
        acknowledge_ends(current);
    }
}

void DataReadout::accept_copies(Read& read) {
    // A board asked again that then stayed silent has no other packets to
    // send: from a board that sends packets equal to earlier ones as its
    // own first sends (ids restarting, data repeating), the copies of
    // earlier packets in place are its own after all. From any other board
    // they are copies (a late packet, or a resend the board replayed, whose
    // id took the acknowledge of this request's packet): their places stay
    // empty, and the read fails unless the board's own packets still come.
    for (int i = 0; i < read.boards; ++i) {
        BoardRead& current = read.of(i);
        if (current.finished || !current.resend_requested || current.copies_accepted) continue;
        if (current.old != 0 && !habits_.repeats_packets(i) && !first_sends_repeat(i, current)) {
            drop_copies(i, current);
            continue;
        }
        current.copies_accepted = true;
        settle(read, i);
    }
}

bool DataReadout::first_sends_repeat(int board, const BoardRead& current) {
    const std::uint8_t* slots = slots_of(board);
    const std::uint64_t* digests = digests_of(board);
    for (std::uint32_t k = 0; k < current.expected; ++k)
        if (slots[k] == (kOld | kFirstSent) || (slots[k] == (kPlaced | kFirstSent) && history_.seen(digests[k])))
            return true;
    return false;
}

void DataReadout::drop_copies(int board, BoardRead& current) {
    std::uint8_t* slots = slots_of(board);
    for (std::uint32_t k = 0; k < current.expected; ++k) {
        if (state_of(slots[k]) != kOld) continue;
        slots[k] = kEmpty;
        --current.placed;
        --current.filled;
    }
    current.old = 0;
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
            // Silence after an end marker with an earlier request's word:
            // the board's end markers do not carry the word of the request
            // they end (or no datagram of this request carried it, and the
            // board tags with words of its own). Its packets are this
            // request's once each came with the word, or the board has no
            // tag to tell them by.
            if (current.tag_seen && current.placed < current.expected) continue;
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

void DataReadout::report_silent(const Read& read) const {
    for (int i = 0; i < read.boards; ++i) {
        const BoardRead& current = read.of(i);
        if (current.finished) continue;
        if (current.ended)
            log45("ERROR: board %d (%s) stopped sending: %u of %u packets missing after its end marker", i,
                  link_.describe(i).c_str(), current.expected - current.placed, current.expected);
        else
            log45("ERROR: board %d (%s) stopped sending: %u of %u packets came, and no end marker", i,
                  link_.describe(i).c_str(), current.placed, current.expected);
    }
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
        const std::uint8_t* slots = &slots_[static_cast<size_t>(i) * kSlotsPerBoard];
        for (std::uint32_t k = 0; k < current.requested; ++k) {
            if (!holds_packet(slots[k])) continue;
            std::uint8_t* from = buffer + current.data_offset + kPacketBytes * k;
            if (from != buffer + out) std::memmove(buffer + out, from, kPacketBytes);
            out += kPacketBytes;
        }
    }
    return out;
}
