#pragma once

#include <cstdint>
#include <unordered_map>

// Packets that an earlier read took from a resend only: their first send
// (type 0xAB or 0xAC) did not come in that read and may still be on its
// way. Such a first send arriving later is the late one; a first send of a
// packet whose first send already came is the board sending it again for
// the request at hand (a board whose ids restart and whose data repeat
// sends exactly that). Counted by digest, since a board with constant data
// may leave several of one digest outstanding; first sends that never come
// are forgotten after two generations.
class OutstandingFirstSends {
public:
    static constexpr std::size_t kGeneration = 4096;

    bool empty() const { return newer_.empty() && older_.empty(); }
    // A packet whose first send did not come.
    void add(std::uint64_t digest);
    // Whether a first send of this digest was outstanding; takes it off.
    bool take(std::uint64_t digest);

private:
    static bool take_from(std::unordered_map<std::uint64_t, int>& generation, std::uint64_t digest);

    std::unordered_map<std::uint64_t, int> newer_;
    std::unordered_map<std::uint64_t, int> older_;
};
