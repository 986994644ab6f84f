#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/pipes/BytesPipe.h"
#include "core/pipes/ByteRingBuffer.h"

// The common body of the byte pipes: a ByteRingBuffer between one writer and
// one reader, guarded by a mutex, with a condition for the waiting reader
// and one for a writer waiting for room.
//
// Every write takes the lock once, whatever it appends, and signals the
// reader only when it sleeps waiting for bytes.
//
// `read`: -90 once aborted and -10 once closed (checked before anything is
// copied); otherwise the buffered bytes up to the maximum, waiting up to the
// time-out while the pipe is empty (-17 when it passes).
//
// `close` wakes a waiting reader and returns only after that reader has left
// the pipe, so the owner may destroy the pipe right after it; the destructor
// closes. Writes after close are taken but never read.
class LockedBytePipe : public IBytesConsumer, public IBytesProducer {
public:
    explicit LockedBytePipe(uint64_t requested_size);
    ~LockedBytePipe() override;
    LockedBytePipe(const LockedBytePipe&) = delete;
    LockedBytePipe& operator=(const LockedBytePipe&) = delete;

    size_t write(const void* source, size_t length) override;
    bool write_u32(uint32_t value) override;
    bool write_u64(uint64_t value) override;
    size_t write_words(const void* source, size_t count, size_t word_size) override;
    bool write_all(const void* source, size_t length) override;
    void abort() override;
    int wait_for_room(uint64_t bytes, unsigned timeout_ms) override;

    uint64_t available() override;
    int read(void* destination, size_t maximum, unsigned timeout_ms) override;

    void close();
    bool closed() const { return closed_.load(); }
    bool aborted() const { return aborted_.load(); }
    uint64_t capacity() const { return ring_.capacity(); }
    // True while a reader sleeps in `read` waiting for bytes.
    bool reader_waiting();

protected:
    // Runs on the writer's thread after every write, write_u32 and write_u64
    // (whether or not anything was taken), with the pipe's lock released.
    virtual void after_write(uint64_t buffered, uint64_t capacity);

private:
    bool write_whole(const void* value, size_t size);
    // Wakes a reader only when one sleeps in `read`; the caller holds the lock.
    void wake_reader();

    std::mutex mutex_;
    std::condition_variable readable_;
    std::condition_variable room_;
    // Tells a closer that the last waiter has left.
    std::condition_variable left_;
    ByteRingBuffer ring_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> closed_{false};
    // Guarded by mutex_.
    int readers_waiting_ = 0;
    bool writer_waiting_ = false;
};
