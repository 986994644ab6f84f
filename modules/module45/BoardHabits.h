#pragma once

#include <array>
#include <cstdint>

// What the readout has learned of each board of a detector. A board owes
// the host nothing in bytes 2 and 3 of its data packets and end markers,
// nor a new number in each end marker: a habit counts only once the board
// has shown it for long enough that a coincidence is ruled out, and a
// board that shows either habit gets the stricter stale checks it makes
// possible until it stops.
class BoardHabits {
public:
    static constexpr int kMaxBoards = 16;
    // Requests in a row, each with data, in which every data packet and
    // every end marker carried the request's word, before the board counts
    // as tagging: a board whose own values there met the word now and then
    // must never be taken for one.
    static constexpr int kTaggedRequestsToProve = 8;

    // How many requests back a word still counts as the board's: a late
    // datagram carries its own request's word, and a word that no recent
    // request had (a request's word ahead, or one from long ago) is none of
    // the board's tags. Half the 8-bit request counter.
    static constexpr int kRecentRequests = 128;

    // The board tags its packets and end markers with the word of the data
    // request they answer: those with an earlier request's word are stale.
    bool tags(int board) const { return at(board).tags; }
    // A data request went to the board with the word `word`.
    void request_sent(int board, std::uint16_t word);
    // `value` is the word of one of the board's recent requests before the
    // last one sent.
    bool earlier_word(int board, std::uint16_t value) const;
    // The board gives each end marker a new number: one that repeats the
    // last is stale.
    bool numbers_end_markers(int board) const { return at(board).numbers; }
    // The number of the last end marker taken (0 before the first).
    std::uint16_t last_end_marker(int board) const { return at(board).last_number; }

    // An end marker taken as the end of a request.
    void end_marker_taken(int board, std::uint16_t number);
    // A request with data read whole; `tagged`: its datagrams carried the
    // request's word, and none carried a value that is no recent request's
    // word (a late datagram with an earlier request's word does not spoil
    // it).
    void request_read(int board, bool tagged);
    // A datagram of the board carried something other than a recent
    // request's word: the habit ends at once, and has to be shown again
    // from scratch.
    void stopped_tagging(int board);
    // The board sends packets equal to earlier ones (id, number and
    // payload) as new first sends, as a board does whose ids restart with
    // every request and whose data repeat: a packet that an earlier read
    // received is then no sign of a late one.
    bool repeats_packets(int board) const { return at(board).repeats; }
    void repeated_packets(int board) { at(board).repeats = true; }
    // A whole request came whose end marker repeated the last number.
    void stopped_numbering(int board) { at(board).numbers = false; }

private:
    struct Board {
        bool tags = false;
        int tagged_in_a_row = 0;
        bool numbers = false;
        bool repeats = false;
        bool any_number = false;
        std::uint16_t last_number = 0;
        std::uint16_t word = 0; // of the last request sent
        int requests = 0;       // sent, up to kRecentRequests
    };
    Board& at(int board) { return boards_[static_cast<std::size_t>(board)]; }
    const Board& at(int board) const { return boards_[static_cast<std::size_t>(board)]; }

    std::array<Board, kMaxBoards> boards_{};
};
