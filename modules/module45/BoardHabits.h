#pragma once

#include <array>
#include <cstdint>

// What the readout has learned of each board of a detector, from the end
// markers it took. A board owes the host nothing in bytes 2 and 3 of its
// data packets, nor a new number in each end marker; a board that shows
// either habit gets the stricter stale checks it makes possible, and loses
// them again when it stops.
class BoardHabits {
public:
    static constexpr int kMaxBoards = 16;

    // The board tags its packets and end markers with the word of the data
    // request they answer: those of other words are stale.
    bool tags(int board) const { return at(board).tags; }
    // The board gives each end marker a new number: one that repeats the
    // last is stale.
    bool numbers_end_markers(int board) const { return at(board).numbers; }
    // The number of the last end marker taken (0 before the first).
    std::uint16_t last_end_marker(int board) const { return at(board).last_number; }

    // An end marker taken as the end of a request; `tagged`: it carried
    // that request's word.
    void end_marker_taken(int board, std::uint16_t number, bool tagged);
    // A whole request came without its word: the board no longer tags. It
    // has to show the habit on two requests in a row to be trusted again.
    void stopped_tagging(int board);
    // A whole request came whose end marker repeated the last number.
    void stopped_numbering(int board) { at(board).numbers = false; }

private:
    struct Board {
        bool tags = false;
        int tagged_in_a_row = 0;
        int tagged_needed = 1;
        bool numbers = false;
        bool any_number = false;
        std::uint16_t last_number = 0;
    };
    Board& at(int board) { return boards_[static_cast<std::size_t>(board)]; }
    const Board& at(int board) const { return boards_[static_cast<std::size_t>(board)]; }

    std::array<Board, kMaxBoards> boards_{};
};
