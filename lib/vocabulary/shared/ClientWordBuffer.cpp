/*
 * Sizes the client's array for event words and copies words into it. set works out a complete new
 * state first and swaps it in under the spin lock, so other threads see the old buffer or the new
 * one, never a mix.
 */
#include "vocabulary/shared/ClientWordBuffer.h"

#include <cstring>

namespace vocabulary {

void ClientWordBuffer::State::store_word(size_t at, int64_t value) {
    unsigned char* target = static_cast<unsigned char*>(start) + at * word_bytes();
    // The client's array need not be aligned for its word type.
    if (bits == 64) {
        const auto word = static_cast<uint64_t>(value);
        std::memcpy(target, &word, sizeof word);
    } else {
        const auto word = static_cast<uint32_t>(value);
        std::memcpy(target, &word, sizeof word);
    }
}

void ClientWordBuffer::State::store_bytes(size_t at, const void* source, size_t bytes) {
    std::memcpy(static_cast<unsigned char*>(start) + at * word_bytes(), source, bytes);
}

int ClientWordBuffer::set(void* buffer, int size, const zk_tdc_format& output) {
    const int bits = output.total_bits;
    const int words_per_event = bits / 32;
    // Without an output format there is nothing to size the buffer by.
    if (words_per_event == 0) return -50;

    State next;
    next.start = buffer;
    next.bits = static_cast<unsigned>(bits);
    // size counts 32-bit words: 2048 of them at 64 bits per word give 1024 words.
    int capacity = buffer != nullptr ? size / words_per_event : 0;
    int result = 0;
    if (capacity > 0) {
        next.words = static_cast<size_t>(capacity);
        const uint8_t flow = output.flow_flags;
        if (flow & ZK_FLOW_SEPARATORS) capacity -= 1;
        // The 1024-byte block takes 128 words at 64 bits, so 1024 words with both flags leave 1024
        // - 1 - 128 = 895.
        if (flow & ZK_FLOW_STATISTICS) capacity -= static_cast<int>(sizeof(statistics_t)) / (bits / 8);
    }
    if (capacity < 0) {
        capacity = 0;
        result = -8;
    }
    next.capacity = capacity;
    // With no event room, words drops to 0 too, so fits refuses markers as well.
    if (capacity == 0) next.words = 0;
    locked([&](State& state) { state = next; });
    return result;
}

ClientWordBuffer::State ClientWordBuffer::state() const {
    // Locks by hand because locked is not const.
    pthread_spin_lock(&lock_);
    const State copy = state_;
    pthread_spin_unlock(&lock_);
    return copy;
}

} // namespace vocabulary
