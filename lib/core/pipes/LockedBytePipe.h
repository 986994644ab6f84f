#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/pipes/BytesPipe.h"
#include "core/pipes/ByteRingBuffer.h"

// The common body of the byte pipes: a ByteRingBuffer between writers and
// readers, with conditions for a waiting reader and a writer waiting for
// room.
//
// The ring has one writer and one reader at a time: writers take the write
// lock among themselves, readers take turns, and the two sides copy at the
// same time. The wait lock guards only the sleeping and the waking; a
// write wakes the reader only when one sleeps, and an empty read first
// watches the ring for a few microseconds, so that a steady stream of small
// writes does not cost a wake-up each.
//
// `read`: -90 once aborted and -10 once closed (checked before anything is
// copied); otherwise the buffered bytes up to the maximum, waiting up to the
// time-out while the pipe is empty (-17 when it passes, also while another
// reader holds the pipe for the whole time-out).
//
// `close` wakes a waiting reader and returns only after every reader inside
// `read` and every writer waiting for room has left the pipe, so the owner
// may destroy the pipe right after it; the destructor closes. Writes after
// close are taken but never read.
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
    bool reader_waiting() const { return readers_waiting_.load() != 0; }
    // True when the reading side has taken every byte written so far and
    // sleeps in `read` for more: the ring is empty and a reader waits (under
    // the wait lock, so a reader that was just woken does not count). False
    // once the pipe is closed or aborted, since then nothing is read.
    bool drained_with_reader_waiting();

protected:
    // One write as a fill-level report sees it: the bytes buffered right
    // after it, the bytes it took, and the step it took them in (the word
    // size for words, else 1). A write of many words passes through the
    // levels after each of its words, as that many single writes would.
    struct WriteLevels {
        uint64_t buffered;
        uint64_t taken;
        uint64_t step;
    };

    // For a pipe that reports its fill level: after_write runs on the
    // writer's thread after every write of any form (whether or not
    // anything was taken), with the pipe's locks released. Others skip the
    // look at the reader's position it needs.
    void report_fill_levels() { reports_fill_levels_ = true; }
    virtual void after_write(const WriteLevels& levels);

private:
    // Runs `write`, which returns the bytes it took, under the write lock,
    // then wakes a sleeping reader and reports the fill level; returns the
    // bytes taken.
    template <class Write>
    uint64_t write_locked(Write write, uint64_t step);
    // Takes `size` bytes whole or none, in steps of `step` bytes.
    bool write_whole(const void* value, size_t size, size_t step);
    using Clock = std::chrono::steady_clock;
    // The reader's part once it has its turn: waits for bytes, copies them.
    int take(void* destination, size_t maximum, Clock::time_point deadline);
    // After a write: wakes a reader that sleeps in `read`.
    void wake_reader();
    // After a read: wakes a writer that waits for room.
    void wake_writer();
    // Whether a read has something to return at once.
    bool readable() const { return aborted_.load() || closed_.load() || ring_.buffered() != 0; }
    // Watches the ring for a short while; true once it became readable.
    bool watch_briefly() const;

    // The writers' lock, the waiting side and the ring's positions on cache
    // lines of their own, so that a reader's turn-taking does not slow the
    // writer down.
    alignas(64) std::mutex write_mutex_;
    // Set while the derived pipe is made, before any write.
    bool reports_fill_levels_ = false;
    alignas(64) std::mutex wait_mutex_;
    std::condition_variable readable_;
    // Tells the next reader that the ring is free for it.
    std::condition_variable reader_turn_;
    std::condition_variable room_;
    // Tells a closer that a reader or a writer waiting for room has left.
    std::condition_variable left_;
    // Guarded by wait_mutex_: readers inside `read`, waiting or copying (a
    // closer waits for them), and whether one of them has the ring.
    int readers_inside_ = 0;
    bool reader_busy_ = false;
    ByteRingBuffer ring_;
    // Read by both sides at every write and read; written rarely.
    alignas(64) std::atomic<bool> aborted_{false};
    std::atomic<bool> closed_{false};
    // Set under wait_mutex_, read by the other side without it: a side that
    // sees no sleeper needs no wake-up, since the sleeper looks at the ring
    // again after announcing itself.
    std::atomic<int> readers_waiting_{0};
    std::atomic<int> writers_waiting_{0};
};
