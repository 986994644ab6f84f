#pragma once

#include <functional>
#include <memory>

#include "device/threads/iProcessingThread.h"

namespace device {

// What a device makes of code on the floors above it: its data-processing
// thread, which also makes the coordinate transformation of its kind. The
// library's roof, which links those floors, hands them to every device it
// opens, so that the device floor links without them.
struct ProcessingFactories {
    std::function<std::unique_ptr<iProcessingThread>()> processing_thread;
};

} // namespace device
