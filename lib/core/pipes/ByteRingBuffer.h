#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A byte ring with a power-of-two capacity and free-running 64-bit write
// and read positions (never wrapped): buffered = write - read, and the
// storage index of a position is position & (capacity - 1). It takes no
// lock: one writer and one reader at a time (their pipe serialises each
// side) copy in parallel, each publishing its position after its copy. The
// positions are sequentially consistent, so that a pipe can decide from
// them whether the other side sleeps and needs waking.
class ByteRingBuffer {
public:
    // Capacity: the smallest power of two not below `requested` (1 for 0
    // or 1). Out of memory raises std::bad_alloc.
    explicit ByteRingBuffer(uint64_t requested);

    uint64_t capacity() const { return capacity_; }
    uint64_t buffered() const;
    uint64_t free_space() const { return capacity_ - buffered(); }

    // Writer side: the free bytes as the writer last saw them, looked up
    // again from the reader's position only when they do not cover
    // `wanted`. Never more than free_space(); saves the writer a look at
    // the reader's cache line on most writes.
    uint64_t writable(uint64_t wanted);

    // Copies min(length, free) bytes in, in at most two pieces; returns the count.
    size_t write(const void* source, size_t length);
    // Copies min(maximum, buffered) bytes out; returns the count.
    size_t read(void* destination, size_t maximum);

private:
    uint64_t capacity_;
    std::unique_ptr<uint8_t[]> storage_;
    // Each position on a cache line of its own: the writer's stores do not
    // disturb the line the reader stores to, and the other way round.
    alignas(64) std::atomic<uint64_t> write_position_{0};
    // The reader's position as the writer last read it (writer only).
    uint64_t read_seen_ = 0;
    alignas(64) std::atomic<uint64_t> read_position_{0};
};

// The smallest power of two not below `requested` (1 for 0 or 1); requests
// above 2^63 are refused with std::bad_alloc.
uint64_t ring_capacity_for(uint64_t requested);
