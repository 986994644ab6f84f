// A board that stops answering, in the middle of a read or between reads:
// the read fails, and its error line names the board by index and address
// and says what it stopped doing, at the default debug level. A status
// read that failed is not logged as a value.
#include <string>

#include "Module45Fixture.h"

namespace dead_board {

using DeadBoard = Module45Test;

constexpr unsigned kBlock = 0x100000;

TEST_F(DeadBoard, the_error_line_names_the_board_that_stopped) {
    struct Case {
        const char* name;
        int board;
        // Datagrams the board still sends in the read (its status reply,
        // FIFO count and confirmation, then packets); -1: dead before it.
        int sends;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"board 1 dies after its first packet", 1, 4, -12, "board 1 (127.0.0.3) stopped sending"},
        {"board 0 dies after its first packet", 0, 4, -12, "board 0 (127.0.0.2) stopped sending"},
        {"board 1 dies after its confirmation", 1, 3, -12, "board 1 (127.0.0.3) stopped sending"},
        {"board 2 dies between reads", 2, -1, -8, "board 2 (127.0.0.4) did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_log_anew();
        auto& boards = detector(3);
        auto device = open(3);
        ASSERT_EQ(device->result(), 0);
        // A status that cannot be taken for the 0 of a failed read.
        for (int b = 0; b < 3; ++b) boards.board(b).set_status(0x00ABCDEF);
        for (int b = 0; b < 3; ++b) boards.board(b).queue_words(counting_words(5, b));
        std::vector<std::uint8_t> buffer(kBlock);
        ASSERT_GT(device->read_data(buffer.data(), kBlock), 0);
        for (int b = 0; b < 3; ++b) boards.board(b).queue_words(counting_words(5, b));
        boards.board(c.board).set_ack_timeout(0);
        boards.board(c.board).die_after(c.sends < 0 ? 0 : c.sends);
        EXPECT_EQ(device->read_data(buffer.data(), kBlock), c.code);
        EXPECT_TRUE(logged(c.line)) << c.line;
        EXPECT_FALSE(logged("acq_state = 0"));
    }
}

} // namespace dead_board
