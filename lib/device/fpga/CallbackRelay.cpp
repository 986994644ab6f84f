/*
 * Passes events from a plain function pointer to a callback that may be replaced while events
 * arrive.
 */
#include "device/fpga/CallbackRelay.h"

#include <exception>

#include "core/Log1.h"

namespace device {

void CallbackRelay::set(void* context, FpgaCbf callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = context;
    callback_ = callback;
}

void CallbackRelay::deliver(void* relay, int event) noexcept {
    if (relay) static_cast<CallbackRelay*>(relay)->forward(event);
}

void CallbackRelay::forward(int event) noexcept {
    try {
        void* context = nullptr;
        FpgaCbf callback = nullptr;
        {
            // Both members are copied under one lock so they belong to the same set call. Calling
            // after the lock is released lets a callback use set without deadlock, but an old
            // callback may still run shortly after being replaced.
            std::lock_guard<std::mutex> lock(mutex_);
            context = context_;
            callback = callback_;
        }
        if (callback) callback(context, event);
    } catch (const std::exception& failure) {
        log1().log_ee("event callback failed on event %d: %s\n", event, failure.what());
    } catch (...) {
        log1().log_ee("event callback failed on event %d\n", event);
    }
}

} // namespace device
