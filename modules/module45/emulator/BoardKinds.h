#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "modules/module45/emulator/BoardEmulator.h"

// Kinds of board as a table row or a random draw, the reads of a host
// against them, and the judge of each read: the board's own record of what
// it sent for the read's request. A read is intact when its block is
// exactly each board's header and the packets that board sent for the
// request (a board that reported an empty FIFO may also yield its header
// alone), refused when its result is negative, and wrong otherwise.
namespace board45 {

struct BoardKind {
    std::string name;
    PacketTag tag = PacketTag::Zero;
    bool ids_restart = false;
    // The words of read r are those of read r % period (0: every read its
    // own words), as a detector whose data repeat.
    int period = 0;
    std::size_t packets = 5; // queued per read and board
    bool empty_fifo = false; // register 3 reads 0 while the packets wait
    double late_share = 0;   // of the datagrams to the host's data port
    std::chrono::microseconds late_min{0}, late_max{0};
    double loss = 0;         // of the data packets and end markers
    double replay_share = 0; // copies of the board's own earlier packets
    int replay_depth = 1;
    bool replay_as_first_send = false;
    bool eager_end = false;
    int ack_timeout_ms = 20;
    int reads = 20;
    int boards = 1;
    // The reads of this kind must all be intact, not merely never wrong.
    bool every_read_intact = false;
};

// A random kind drawn from the switches above.
BoardKind random_kind(std::mt19937& random);
std::string describe(const BoardKind& kind);

// Sets the board's switches for the kind; `seed` seeds its randomness.
void apply(Board& board, const BoardKind& kind, unsigned seed);

// The words board `board` queues for read `read` of the kind: each read's
// words carry the read's number (or that of the read its data repeat).
std::vector<std::uint32_t> words_for(const BoardKind& kind, int read, int board);

enum class Verdict { Intact, Refused, Wrong };

struct Tally {
    int intact = 0;
    int refused = 0;
    int wrong = 0;
    int resend_requests = 0;
    std::chrono::nanoseconds time{0};
    // The first wrong read, and the first refused one.
    std::string first_wrong;
    std::string first_refused;
};

// Reads the kind's reads through `read_data` (a 1 MiB buffer each) against
// the detector's boards, set up by apply, and judges each. `pause` passes
// between reads, as the library's reader pauses after a read without data.
using ReadData = std::function<int(void* buffer, unsigned size)>;
Tally run_reads(const BoardKind& kind, Detector& detector, const ReadData& read_data, unsigned seed,
                std::chrono::milliseconds pause);

} // namespace board45
