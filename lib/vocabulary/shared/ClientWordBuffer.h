#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "zkTDC1.h"

namespace vocabulary {

// The client's word buffer of the older single-device interface: an array of
// output words (32 or 64 bits, by the output format) that the client owns,
// the room for event words in it (the capacity) and the write index.
//
// The capacity is fixed when the buffer is set. With statistics in the flow
// it leaves room behind it for the -5 marker and the 1024-byte block; the
// markers themselves are checked against the buffer's real end, so nothing
// is ever written past it, whatever the stream holds.
//
// The buffer is read and written under the device spin lock, the lock the
// processing also holds while it writes event words.
class ClientWordBuffer {
public:
    struct State {
        void* start = nullptr;
        // Bits of one word: 32 or 64 (0 until a buffer is set).
        unsigned bits = 0;
        // The whole buffer, in words.
        size_t words = 0;
        // Event words; 0 when there is no buffer.
        int capacity = 0;
        size_t write_index = 0;

        size_t word_bytes() const { return bits / 8; }
        bool is_set() const { return capacity > 0; }
        // Set, and no room left for event words.
        bool full() const { return is_set() && write_index >= static_cast<size_t>(capacity); }
        // `count` words fit at the write index, whole, inside the buffer.
        bool fits(size_t count) const {
            return start != nullptr && write_index <= words && count <= words - write_index;
        }
        // Writes `value` as one word at `at`, truncated to 32 bits for a
        // 32-bit buffer. The caller has checked the room.
        void store_word(size_t at, int64_t value);
        // Copies `bytes` (a whole number of words) to `at`.
        void store_bytes(size_t at, const void* source, size_t bytes);
    };

    explicit ClientWordBuffer(pthread_spinlock_t& lock) : lock_(lock) {}
    ClientWordBuffer(const ClientWordBuffer&) = delete;
    ClientWordBuffer& operator=(const ClientWordBuffer&) = delete;

    // A buffer of `size` 32-bit words for the output format `output`; the
    // write index goes back to 0. Capacity = size / (bits / 32) words, less 1
    // for the separator and less one 1024-byte block for the statistics when
    // the flow flags ask for them. -8 (capacity 0) when that leaves less
    // than nothing; -50 without an output format. A null buffer is no buffer.
    int set(void* buffer, int size, const zk_tdc_format& output);

    // A copy, for looking only.
    State state() const;
    // State::full as of the last change, without the lock: the per-word
    // checks of the processing take no lock.
    bool full() const { return full_.load(std::memory_order_relaxed); }
    // State::is_set as of the last change, without the lock: the processing
    // skips the lock for every event while no client buffer is set.
    bool is_set() const { return set_.load(std::memory_order_relaxed); }

    // Runs `f` on the state under the spin lock; `f` must not block.
    template <class F>
    auto locked(F&& f) {
        pthread_spin_lock(&lock_);
        struct Unlock {
            ClientWordBuffer& buffer;
            ~Unlock() {
                buffer.full_.store(buffer.state_.full(), std::memory_order_relaxed);
                buffer.set_.store(buffer.state_.is_set(), std::memory_order_relaxed);
                pthread_spin_unlock(&buffer.lock_);
            }
        } unlock{*this};
        return f(state_);
    }

private:
    pthread_spinlock_t& lock_;
    State state_;
    std::atomic<bool> full_{false};
    std::atomic<bool> set_{false};
};

} // namespace vocabulary
