#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "zkTDC1.h"

// Records the reasons of a device's completion callbacks, and the thread the
// last one ran on, and lets a test wait for them with a limit that only
// guards against hangs.
class CompletionRecorder {
public:
    // With `finals_only`, acquisition-end notices are not recorded: only
    // the reasons that end a measurement for the client.
    explicit CompletionRecorder(bool finals_only = false) : finals_only_(finals_only) {}

    static void callback(void* priv, int reason) {
        auto* self = static_cast<CompletionRecorder*>(priv);
        if (self->finals_only_ && reason == ZK_REASON_ACQUISITION_FINISHED) return;
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->reasons_.push_back(reason);
        self->thread_ = std::this_thread::get_id();
        self->cond_.notify_all();
    }

    bool wait_for(size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, limit, [&] { return reasons_.size() >= count; });
    }
    std::vector<int> reasons() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reasons_;
    }
    std::thread::id thread() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_;
    }

private:
    const bool finals_only_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<int> reasons_;
    std::thread::id thread_;
};
