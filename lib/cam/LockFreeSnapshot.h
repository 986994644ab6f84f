#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace cam {

// An immutable value that readers on the data path see without a lock or an
// allocation while a client thread replaces it.
//
// A reader registers in one of two counters before it loads the pointer; an
// update swaps the pointer, sends later readers to the other counter and
// waits until the counter of the readers that may still see the old value
// drops to zero, and only then destroys it. Readers never wait; an update
// waits only for the readers that were already inside.
template <class T>
class LockFreeSnapshot {
public:
    explicit LockFreeSnapshot(std::unique_ptr<const T> first) : current_(first.release()) {}
    ~LockFreeSnapshot() { std::unique_ptr<const T> last(current_.load()); }
    LockFreeSnapshot(const LockFreeSnapshot&) = delete;
    LockFreeSnapshot& operator=(const LockFreeSnapshot&) = delete;

    // The value in force when it was taken, kept alive for the reader's life.
    // Keep it for one lookup: an update waits for it.
    class Reader {
    public:
        explicit Reader(const LockFreeSnapshot& owner) {
            for (;;) {
                const unsigned side = owner.side_.load() & 1u;
                owner.readers_[side].fetch_add(1);
                // An update that moved readers to the other side meanwhile may
                // already be counting this side down: register again there.
                if ((owner.side_.load() & 1u) == side) {
                    count_ = &owner.readers_[side];
                    break;
                }
                owner.readers_[side].fetch_sub(1);
            }
            value_ = owner.current_.load();
        }
        ~Reader() { count_->fetch_sub(1); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

    private:
        std::atomic<unsigned>* count_ = nullptr;
        const T* value_ = nullptr;
    };

    Reader read() const { return Reader(*this); }

    // Replaces the value by make(current value), which returns the new one.
    // Updates run one at a time, so make sees the value it replaces; it must
    // not take a Reader of this object. An exception from make leaves the
    // value as it was.
    template <class Make>
    void update(Make&& make) {
        std::lock_guard<std::mutex> lock(update_);
        std::unique_ptr<const T> next = make(*current_.load());
        std::unique_ptr<const T> old(current_.exchange(next.release()));
        const unsigned side = side_.fetch_add(1) & 1u;
        while (readers_[side].load() != 0) std::this_thread::yield();
        // `old` goes here, after its last reader.
    }

private:
    std::atomic<const T*> current_;
    std::atomic<unsigned> side_{0};
    mutable std::atomic<unsigned> readers_[2] = {{0}, {0}};
    std::mutex update_;
};

} // namespace cam
