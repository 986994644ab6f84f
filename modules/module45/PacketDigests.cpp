/*
 * Condenses a packet into a 64-bit digest and remembers digests in two fixed-size hash tables. New
 * digests go into the newer table, and a lookup asks both. When the newer table is full the two
 * change places and the former older one is wiped, so memory stays constant.
 */
#include "modules/module45/PacketDigests.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kPayloadBytes = 1024;
// Open addressing at a load of at most one half.
constexpr std::size_t kSlots = 2 * PacketDigests::kGeneration;
// Masking replaces a modulo only because kSlots is a power of two: 65536 gives the mask 0xFFFF.
constexpr std::size_t kMask = kSlots - 1;

constexpr std::uint64_t kPrime1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    value *= kPrime1;
    value ^= value >> 32;
    return value;
}

std::uint64_t rotate(std::uint64_t value, int bits) { return value << bits | value >> (64 - bits); }

} // namespace

struct PacketDigests::Generation {
    std::vector<std::uint64_t> slots = std::vector<std::uint64_t>(kSlots, 0);
    unsigned count = 0;

    bool contains(std::uint64_t digest) const {
        // Linear probing that wraps at the end of the table. It stops because remember() fills at
        // most half of the slots, so a free one, marked 0, is always reached.
        for (std::size_t i = digest & kMask;; i = (i + 1) & kMask) {
            if (slots[i] == digest) return true;
            if (slots[i] == 0) return false;
        }
    }
    void insert(std::uint64_t digest) {
        for (std::size_t i = digest & kMask;; i = (i + 1) & kMask) {
            if (slots[i] == digest) return;
            if (slots[i] == 0) {
                slots[i] = digest;
                ++count;
                return;
            }
        }
    }
    void clear() {
        std::fill(slots.begin(), slots.end(), 0);
        count = 0;
    }
};

PacketDigests::PacketDigests() : newer_(std::make_unique<Generation>()), older_(std::make_unique<Generation>()) {}

PacketDigests::~PacketDigests() = default;

std::uint64_t PacketDigests::of(int board, std::uint16_t id, std::uint16_t number, const std::uint8_t* payload) {
    // Four independent lanes keep the multiplies from waiting on each other.
    std::uint64_t lane[4] = {kPrime1, kPrime2, kPrime1 ^ kPrime2, kPrime1 + kPrime2};
    for (std::size_t at = 0; at < kPayloadBytes; at += 32) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint64_t word = 0;
            std::memcpy(&word, payload + at + 8 * i, 8);
            lane[i] = rotate(lane[i] + word * kPrime2, 31) * kPrime1;
        }
    }
    // The three fields occupy separate bits: board 1, id 2, number 3 give 0x100020003.
    const std::uint64_t where = static_cast<std::uint64_t>(board) << 32 | static_cast<std::uint64_t>(id) << 16 |
                                number;
    const std::uint64_t digest =
        mix(rotate(lane[0], 1) + rotate(lane[1], 7) + rotate(lane[2], 12) + rotate(lane[3], 18) + mix(where));
    // 0 marks a free slot in Generation, so a digest of 0 would be reported as seen without having
    // been stored.
    return digest != 0 ? digest : 1;
}

bool PacketDigests::seen(std::uint64_t digest) const { return newer_->contains(digest) || older_->contains(digest); }

void PacketDigests::remember(std::uint64_t digest) {
    // Only the newer table is asked: a digest found just in the older one is entered again and so
    // outlives the next swap.
    if (newer_->contains(digest)) return;
    if (newer_->count == kGeneration) {
        std::swap(newer_, older_);
        newer_->clear();
    }
    newer_->insert(digest);
}
