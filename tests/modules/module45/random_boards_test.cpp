// read_data against boards drawn at random from the emulator's switches
// (tags, ids, repeating data, late datagrams, loss, replays, empty FIFOs),
// each read judged by the board's own record of what it sent for it. A
// short run with a fixed seed; benchmarks/module45_random_boards runs long.
#include <chrono>
#include <random>

#include "Module45Fixture.h"
#include "modules/module45/emulator/BoardKinds.h"

namespace random_boards {

using RandomBoards = Module45Test;

constexpr unsigned kSeed = 4501;
constexpr int kBoards = 6;

TEST_F(RandomBoards, no_read_of_a_random_board_hands_over_bytes_it_did_not_send_for_it) {
    std::mt19937 random(kSeed);
    for (int i = 0; i < kBoards; ++i) {
        const board45::BoardKind kind = board45::random_kind(random);
        const unsigned seed = kSeed + static_cast<unsigned>(i);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + kind.name);
        capture_log_anew();
        auto& boards = detector(kind.boards);
        auto device = open(kind.boards);
        ASSERT_EQ(device->result(), 0);
        const auto tally = board45::run_reads(
            kind, boards, [&](void* buffer, unsigned size) { return device->read_data(buffer, size); }, seed,
            std::chrono::milliseconds(2));
        EXPECT_EQ(tally.wrong, 0) << tally.first_wrong;
    }
}

} // namespace random_boards
