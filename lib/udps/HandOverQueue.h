#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace udps {

// What a pipe has finished and its client has not read yet, oldest first.
// The writer pushes; a reader waits for the oldest item, for ever when its
// time-out is negative. Close wakes every waiting reader for good.
template <class Item>
class HandOverQueue {
public:
    // May raise std::bad_alloc; the item is then not queued.
    void push(Item item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    // 0 with the oldest item and how many are still queued; -17 when the
    // time-out passes first, -10 once closed.
    int pop(Item& item, int32_t timeout_ms, size_t& remaining) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [&] { return closed_ || !queue_.empty(); };
        if (timeout_ms < 0)
            ready_.wait(lock, ready);
        else if (!ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready))
            return -17;
        if (closed_) return -10;
        item = std::move(queue_.front());
        queue_.pop_front();
        remaining = queue_.size();
        return 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> queue_;
    bool closed_ = false;
};

} // namespace udps
