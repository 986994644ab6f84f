#include "modules/module45/BoardHabits.h"

void BoardHabits::end_marker_taken(int board, std::uint16_t number) {
    Board& b = at(board);
    // Two end markers in a row with different numbers show the numbering;
    // the number 0 of a board that never sent one shows nothing.
    if (b.any_number && number != b.last_number) b.numbers = true;
    b.any_number = true;
    b.last_number = number;
}

void BoardHabits::request_read(int board, bool tagged_throughout) {
    Board& b = at(board);
    if (!tagged_throughout) {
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
