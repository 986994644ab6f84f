#pragma once

#include <mutex>

#include "device/fpga/CFPGA.h"

namespace device {

// Stands between a transport module and the library's event callback. The
// module is given `deliver` with the relay as context; the relay calls the
// callback the library installed. Module code is plain C and cannot carry an
// exception, so none leaves `deliver`: a failing callback is logged and the
// event is dropped.
class CallbackRelay {
public:
    // Replaces the callback; a null callback drops events.
    void set(void* context, FpgaCbf callback);

    // The function handed to the module, with a CallbackRelay* as context.
    static void deliver(void* relay, int event) noexcept;

private:
    void forward(int event) noexcept;

    // The callback is installed on a client thread and called on the reader
    // thread.
    std::mutex mutex_;
    void* context_ = nullptr;
    FpgaCbf callback_ = nullptr;
};

} // namespace device
