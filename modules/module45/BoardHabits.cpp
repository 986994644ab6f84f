#include "modules/module45/BoardHabits.h"

void BoardHabits::end_marker_taken(int board, std::uint16_t number, bool tagged) {
    Board& b = at(board);
    // Two end markers in a row with different numbers show the numbering;
    // the number 0 of a board that never sent one shows nothing.
    if (b.any_number && number != b.last_number) b.numbers = true;
    b.any_number = true;
    b.last_number = number;
    b.tagged_in_a_row = tagged ? b.tagged_in_a_row + 1 : 0;
    if (b.tagged_in_a_row >= b.tagged_needed) b.tags = true;
}

void BoardHabits::stopped_tagging(int board) {
    Board& b = at(board);
    b.tags = false;
    b.tagged_in_a_row = 0;
    // A board whose own value in those bytes met the request word once
    // must not be trusted on every such coincidence.
    b.tagged_needed = 2;
}
