#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The two sides of a byte pipe: one writer thread appends through
// IBytesConsumer, one reader thread takes the bytes through IBytesProducer.
// The pipe keeps no message boundaries; values are appended in the
// machine's byte order.

class IBytesConsumer {
public:
    virtual ~IBytesConsumer() = default;

    // Appends up to `length` bytes and returns how many were taken; what
    // does not fit is not taken (0 when the pipe is full). Never blocks.
    virtual size_t write(const void* source, size_t length) = 0;
    // Appends the whole value, or nothing (false) when it does not fit.
    virtual bool write_u32(uint32_t value) = 0;
    virtual bool write_u64(uint64_t value) = 0;
    // Makes every later read return -90 and wakes a waiting reader.
    virtual void abort() = 0;

    // Appends as many whole words of `word_size` bytes (4 or 8) from the
    // `count` at `source` as fit, in order, and returns how many: a word is
    // never split. A locking pipe takes them under one lock.
    virtual size_t write_words(const void* source, size_t count, size_t word_size) {
        const auto* bytes = static_cast<const unsigned char*>(source);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* word = bytes + i * word_size;
            if (word_size == 8) {
                uint64_t value;
                std::memcpy(&value, word, sizeof value);
                if (!write_u64(value)) return i;
            } else {
                uint32_t value;
                std::memcpy(&value, word, sizeof value);
                if (!write_u32(value)) return i;
            }
        }
        return count;
    }
    // Appends all `length` bytes, or nothing (false) when they do not all
    // fit, so that a reader never sees part of them. This default cannot
    // refuse up front; a pipe with a bounded ring overrides it.
    virtual bool write_all(const void* source, size_t length) { return write(source, length) == length; }

    // Lets a writer sleep while the pipe is full, in place of retrying
    // `write` in a tight loop. Waits until at least min(`bytes`, half the
    // pipe's capacity, at least 1) bytes are free, or the time-out passes.
    // 0: room is free; -17: time-out; -10: closed and -90: aborted (the bytes
    // would never be read); -9000: this consumer cannot wait (the default).
    virtual int wait_for_room(uint64_t bytes, unsigned timeout_ms) {
        (void)bytes;
        (void)timeout_ms;
        return -9000;
    }
};

class IBytesProducer {
public:
    virtual ~IBytesProducer() = default;

    // Bytes buffered; read without the pipe's lock, so only an estimate.
    virtual uint64_t available() = 0;
    // Copies up to `maximum` buffered bytes, waiting up to `timeout_ms` while
    // the pipe is empty. Returns the count (0 or more), -90 once the pipe was
    // aborted, -10 once it is closed, -17 on time-out, -1 when the wait
    // fails.
    virtual int read(void* destination, size_t maximum, unsigned timeout_ms) = 0;
};
