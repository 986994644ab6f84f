#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "modules/module45/BoardHabits.h"
#include "modules/module45/DatagramBatch.h"
#include "modules/module45/Options45.h"
#include "modules/module45/OutstandingFirstSends.h"
#include "modules/module45/PacketDigests.h"
#include "modules/module45/RegisterLink.h"
#include "modules/module45/ReorderWindow.h"
#include "modules/module45/UdpSocket.h"

// The data part of a read: each board's FIFO count, its data request, the
// packets received, acknowledged and placed in the caller's buffer, and the
// block made of them. The caller holds the device lock.
//
// A read hands over its own packets or fails. What a board sent before the
// read's data request went out answers an earlier request; after it, a
// datagram is judged by its number, its tag (once the board has shown that
// it tags) and its content: a copy of a packet that an earlier read
// received is a late one, and two different packets of one number that no
// earlier read received fail the read. A board's end marker that overtook
// packets gives them a short, measured while to come before they are asked
// for again.
class DataReadout {
public:
    // Each board's part of a block opens with a header of this size.
    static constexpr unsigned kBoardHeaderBytes = 8;

    DataReadout(const Options45& options, const UdpSocket& data, RegisterLink& link);
    ~DataReadout();
    DataReadout(const DataReadout&) = delete;
    DataReadout& operator=(const DataReadout&) = delete;

    // The length of the block written into `buffer`, or a module code. The
    // board headers must fit into `size`.
    int read(std::uint8_t* buffer, unsigned size);

    // The FIFO count the last read found (of its last board).
    int last_fifo_count() const { return last_fifo_count_; }

private:
    struct Read;
    struct BoardRead;
    // Why an end marker is held rather than taken.
    enum class Held {
        Nothing,
        EarlierWord,    // of a tagging board, with an earlier request's word
        RepeatedNumber, // of a board that numbers its end markers
        ResentRepeat,   // resent, with the last number
    };
    // What bytes 2-3 of a board's datagram say of the request it answers.
    enum class TagSays { ThisRequest, EarlierRequest, Nothing };
    struct Datagram {
        const std::uint8_t* bytes;
        int length;
        DeviceAddress from;
        UdpSocket::Stamp arrived;
    };

    int request_data(Read& read);
    int receive_packets(Read& read, std::uint8_t* buffer);
    void handle_datagram(Read& read, std::uint8_t* buffer, const Datagram& datagram);
    // Notes what the tag shows; a tagging board's datagram with a value
    // that is no recent request's word ends the habit at once.
    TagSays tag_of(Read& read, int board, const std::uint8_t* packet);
    void stop_tagging(Read& read, int board);
    void handle_end_marker(Read& read, int board, const std::uint8_t* packet, TagSays says, std::uint16_t id,
                           UdpSocket::Stamp arrived);
    void end_of_untagged(Read& read, int board, std::uint16_t number, bool resent);
    // A data packet as it came: its id, number and payload, and whether it
    // came as a resend.
    struct Packet {
        std::uint16_t id;
        std::uint16_t number;
        const std::uint8_t* payload;
        bool resent;
    };
    // How far a data packet's tag vouches for it: a tagging board's with the
    // request's word is its own; one with an earlier request's word may be
    // a late one; any other is judged by its content.
    enum class Trust { Tagged, Content, EarlierWord };
    void place(Read& read, int board, std::uint8_t* buffer, const Packet& packet, Trust trust);
    // Whether a packet that is not tagged as the request's is a copy of an
    // earlier one: a late one, or a first send equal to an earlier read's
    // packet from a board not seen sending such packets as its own, which
    // counts only once nothing else comes. Takes a first send off the
    // outstanding ones.
    enum class Copy { None, Late, Repeat };
    Copy suspect(int board, const Packet& packet, std::uint64_t digest);
    void after_finish(Read& read, int board, const std::uint8_t* buffer, const Packet& packet);
    void take_end(Read& read, int board, std::uint16_t number);
    void hold_end(Read& read, int board, std::uint16_t number, bool resent, Held why);
    static void drop_held(Read& read, BoardRead& board);
    void take_held_ends(Read& read);
    // Whether the board's request is read whole; a board that is acknowledges
    // its end markers.
    void settle(Read& read, int board);
    void acknowledge_ends(BoardRead& board);
    // The earliest time a board's resend request is due, and the requests
    // that are.
    static UdpSocket::Clock::time_point next_step(const Read& read);
    void run_steps(Read& read);
    void accept_copies(Read& read);
    // Whether a first send equal to an earlier read's packet is in place
    // among the packets the board reported, as a copy or as its own.
    bool first_sends_repeat(int board, const BoardRead& current);
    // Empties the places that hold copies of earlier packets.
    void drop_copies(int board, BoardRead& current);
    bool only_losses_left(const Read& read) const;
    unsigned old_extras(int board, const BoardRead& current);
    void remember_packets(const Read& read);
    // Names each board that the read still waited for when it gave up.
    void report_silent(const Read& read) const;
    void report_receptions(const Read& read) const;
    bool packets_lost(const Read& read) const;
    unsigned pack_block(const Read& read, std::uint8_t* buffer) const;

    std::uint8_t* slots_of(int board) { return &slots_[static_cast<size_t>(board) * kSlotsPerBoard]; }
    std::uint64_t* digests_of(int board) { return &digests_[static_cast<size_t>(board) * kSlotsPerBoard]; }

    static constexpr size_t kSlotsPerBoard = 8192;

    const Options45& options_;
    const UdpSocket& data_;
    RegisterLink& link_;
    BoardHabits habits_;
    PacketDigests history_;
    OutstandingFirstSends outstanding_;
    ReorderWindow reorder_;
    // Per board and packet number: receptions of this call; the state of
    // the packet's place in the block and the digest of what it holds.
    std::unique_ptr<std::uint8_t[]> receptions_;
    std::unique_ptr<std::uint8_t[]> slots_;
    std::unique_ptr<std::uint64_t[]> digests_;
    std::unique_ptr<ReceiveBatch> batch_ = std::make_unique<ReceiveBatch>();
    std::atomic<int> last_fifo_count_{0};
};
