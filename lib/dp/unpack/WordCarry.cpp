/*
 * Hands the unpacker the held bytes together with the newly read ones, then keeps the unconsumed
 * tail for the next read.
 */
#include "dp/unpack/WordCarry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dp/unpack/iUnpacker.h"

namespace dp {

WordCarry::WordCarry(size_t capacity) : buffer_(std::max(capacity, sizeof(uint64_t))) {}

void WordCarry::commit(size_t count, iUnpacker& unpacker) {
    held_ += std::min(count, space_size());
    const size_t used = std::min(unpacker.unpack(buffer_.data(), held_), held_);
    held_ -= used;
    // The ranges may overlap when the unpacker stops early: with 16 held and 4 used, 12 bytes move
    // down by 4.
    if (held_ != 0 && used != 0) std::memmove(buffer_.data(), buffer_.data() + used, held_);
}

} // namespace dp
