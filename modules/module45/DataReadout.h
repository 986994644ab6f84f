#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "modules/module45/BoardHabits.h"
#include "modules/module45/DatagramBatch.h"
#include "modules/module45/Options45.h"
#include "modules/module45/RegisterLink.h"
#include "modules/module45/UdpSocket.h"

// The data part of a read: each board's FIFO count, its data request, the
// packets received, acknowledged and placed in the caller's buffer, and the
// block made of them. The caller holds the device lock.
//
// Without a tag in its packets a board's stale datagrams cannot always be
// told from its current ones: the readout then refuses what it can know to
// be stale (what came before the board confirmed the request, a read that
// would finish on an end marker alone while packets are missing, two
// different copies of one packet fail the read) and never delivers a block
// with a known hole.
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
    // that is no request's word ends the habit at once.
    TagSays tag_of(Read& read, int board, const std::uint8_t* packet);
    static bool before_confirmation(const BoardRead& board, UdpSocket::Stamp arrived);
    void stop_tagging(Read& read, int board);
    void handle_end_marker(Read& read, int board, const std::uint8_t* packet, TagSays says);
    void end_of_untagged(Read& read, int board, std::uint16_t number, bool resent);
    void place(Read& read, int board, std::uint8_t* buffer, std::uint16_t number, const std::uint8_t* payload,
               bool verified, bool early);
    void after_finish(Read& read, int board, const std::uint8_t* buffer, std::uint16_t number,
                      const std::uint8_t* payload);
    static void mark_conflict(Read& read, int board, std::uint16_t number, const std::uint8_t* placed,
                              const std::uint8_t* payload, bool verified);
    void take_end(Read& read, int board, std::uint16_t number);
    void hold_end(Read& read, int board, std::uint16_t number, bool resent, Held why);
    static void drop_held(Read& read, BoardRead& board);
    void take_held_ends(Read& read);
    unsigned early_extras(const Read& read, int board);
    bool only_losses_left(const Read& read) const;
    void report_receptions(const Read& read) const;
    bool packets_lost(const Read& read) const;
    unsigned pack_block(const Read& read, std::uint8_t* buffer) const;

    const Options45& options_;
    const UdpSocket& data_;
    RegisterLink& link_;
    BoardHabits habits_;
    // Per board and packet number: receptions of this call, and the state
    // of the packet's place in the block.
    std::unique_ptr<std::uint8_t[]> receptions_;
    std::unique_ptr<std::uint8_t[]> slots_;
    std::unique_ptr<ReceiveBatch> batch_ = std::make_unique<ReceiveBatch>();
    std::atomic<int> last_fifo_count_{0};
};
