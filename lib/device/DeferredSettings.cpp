/*
 * A mutex-guarded first-in, first-out queue of callables, filled by push and run by drain.
 */
#include "device/DeferredSettings.h"

namespace device {

void DeferredSettings::push(Setting setting) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(setting));
}

void DeferredSettings::drain() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!queue_.empty()) {
        const Setting setting = std::move(queue_.front());
        queue_.pop_front();
        // Runs with the mutex held, which is not recursive, so a setting must not call push, size
        // or locked on this queue.
        setting();
    }
}

std::size_t DeferredSettings::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

} // namespace device
