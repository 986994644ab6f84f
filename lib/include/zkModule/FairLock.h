#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A device lock that serves its waiters in the order they came. A data read
// may hold it for a whole pipe time-out; a register call that queued up
// meanwhile is served next, instead of losing the race for the lock to the
// reader thread's next read again and again. Use with std::lock_guard.
class FairLock {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};
