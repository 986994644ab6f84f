#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace device {

// Setting changes queued by the outside library's views while the device is
// open; each stores one value into the device object when the next
// measurement start drains the queue. The queue's mutex is the device lock:
// code that writes the same settings outside the queue takes it through
// `locked` so that the two never meet.
class DeferredSettings {
public:
    using Setting = std::function<void()>;

    // Appends at the back.
    void push(Setting setting);

    // Runs the queued settings front to back under the lock and empties the
    // queue. A setting that raises is dropped, the error passes on and the
    // ones behind it stay queued for the next drain.
    void drain();

    std::size_t size() const;

    // Runs `action` while holding the device lock and returns its result.
    template <class Action>
    auto locked(Action&& action) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return action();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Setting> queue_;
};

} // namespace device
