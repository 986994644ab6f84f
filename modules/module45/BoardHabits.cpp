#include "modules/module45/BoardHabits.h"

void BoardHabits::end_marker_taken(int board, std::uint16_t number) {
    Board& b = at(board);
    // Two end markers in a row with different numbers show the numbering;
    // the number 0 of a board that never sent one shows nothing.
    if (b.any_number && number != b.last_number) b.numbers = true;
    b.any_number = true;
    b.last_number = number;
}

void BoardHabits::request_sent(int board, std::uint16_t word) {
    Board& b = at(board);
    b.word = word;
    if (b.requests < kRecentRequests) ++b.requests;
}

bool BoardHabits::earlier_word(int board, std::uint16_t value) const {
    const Board& b = at(board);
    // Request words differ in their high byte only, the request counter.
    if ((value & 0xFF) != (b.word & 0xFF)) return false;
    const int back = ((b.word >> 8) - (value >> 8)) & 0xFF;
    return back >= 1 && back < b.requests;
}

void BoardHabits::request_read(int board, bool tagged) {
    Board& b = at(board);
    if (!tagged) {
        b.tagged_in_a_row = 0;
        return;
    }
    if (++b.tagged_in_a_row >= kTaggedRequestsToProve) b.tags = true;
}

void BoardHabits::stopped_tagging(int board) {
    Board& b = at(board);
    b.tags = false;
    b.tagged_in_a_row = 0;
}
