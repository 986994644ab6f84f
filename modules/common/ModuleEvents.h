#pragma once

#include <mutex>

#include "zkModule/FpgaIface.h"

// Events a module hands to the library's callback from inside read_data.
namespace module_event {
constexpr int kAcqState = 3; // FPGA_EVENT_ACQ_STATE: top byte of status register 12 is 0x70 or above
constexpr int kNewData = 4;  // FPGA_EVENT_NEW_DATA: the detector reports new data
} // namespace module_event

// The one callback a device may have, with its context. The library installs
// it on its own thread and the reader thread raises events, so the pair is
// swapped under a mutex; the call itself runs outside it, so a callback that
// installs another one cannot deadlock.
class EventCallback {
public:
    // A null callback drops events again.
    void set(void* context, FpgaCbf callback) {
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = context;
        callback_ = callback;
    }

    // Calls the installed callback, if any.
    void raise(int event) {
        void* context = nullptr;
        FpgaCbf callback = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            context = context_;
            callback = callback_;
        }
        if (callback) callback(context, event);
    }

private:
    std::mutex mutex_;
    void* context_ = nullptr;
    FpgaCbf callback_ = nullptr;
};
