/*
 * Moves bytes through a power-of-two ring by advancing two positions: write copies in and then
 * stores its position, read copies out and then stores its own. Each side loads its own position
 * relaxed, since it alone changes it, and learns of the other's progress through writable or
 * buffered, whose answer limits the copy.
 */
#include "core/pipes/ByteRingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

uint64_t ring_capacity_for(uint64_t requested) {
    // Above 2^63 the doubling below would shift its only bit out and stay at 0 for ever. A request
    // of 5 gives 8.
    if (requested > (uint64_t{1} << 63)) throw std::bad_alloc();
    uint64_t capacity = 1;
    while (capacity < requested) capacity <<= 1;
    return capacity;
}

ByteRingBuffer::ByteRingBuffer(uint64_t requested)
    : capacity_(ring_capacity_for(requested)), storage_(new uint8_t[capacity_]) {}

uint64_t ByteRingBuffer::buffered() const {
    // The other side may move its position meanwhile; the read position is
    // loaded first, so the estimate errs towards less free space and never
    // counts bytes not yet written.
    const uint64_t read = read_position_.load();
    const uint64_t write = write_position_.load();
    if (write < read) return 0;
    // Both sides may advance between the two loads, so the difference can exceed the ring: with
    // capacity 8, a read position of 0 and a write position of 12 give 8.
    return std::min(write - read, capacity_);
}

uint64_t ByteRingBuffer::writable(uint64_t wanted) {
    const uint64_t position = write_position_.load(std::memory_order_relaxed);
    uint64_t free = capacity_ - (position - read_seen_);
    if (free < wanted) {
        read_seen_ = read_position_.load();
        free = capacity_ - (position - read_seen_);
    }
    return free;
}

size_t ByteRingBuffer::write(const void* source, size_t length) {
    const uint64_t position = write_position_.load(std::memory_order_relaxed);
    const uint64_t taken = std::min<uint64_t>({length, capacity_, writable(length)});
    const uint64_t index = position & (capacity_ - 1);
    // With capacity 8, position 14 and 5 bytes taken, the index is 6: 2 bytes go to the end of the
    // storage and 3 to its start.
    const uint64_t first = std::min(taken, capacity_ - index);
    const auto* bytes = static_cast<const uint8_t*>(source);
    if (first != 0) std::memcpy(storage_.get() + index, bytes, first);
    if (taken > first) std::memcpy(storage_.get(), bytes + first, taken - first);
    write_position_.store(position + taken);
    return static_cast<size_t>(taken);
}

size_t ByteRingBuffer::read(void* destination, size_t maximum) {
    const uint64_t position = read_position_.load(std::memory_order_relaxed);
    const uint64_t copied = std::min<uint64_t>({maximum, capacity_, buffered()});
    const uint64_t index = position & (capacity_ - 1);
    const uint64_t first = std::min(copied, capacity_ - index);
    auto* bytes = static_cast<uint8_t*>(destination);
    if (first != 0) std::memcpy(bytes, storage_.get() + index, first);
    if (copied > first) std::memcpy(bytes + first, storage_.get(), copied - first);
    read_position_.store(position + copied);
    return static_cast<size_t>(copied);
}
