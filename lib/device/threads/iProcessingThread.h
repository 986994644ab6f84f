#pragma once

#include <memory>

class iProcessingDevice;

// The device's data-processing thread as the device sees it. The processing
// sits on the floor above and implements it; the device only starts it once
// its reader runs and joins it when it shuts down.
class iProcessingThread {
public:
    virtual ~iProcessingThread() = default;

    // Starts the thread on the device, which stays until the thread has
    // been joined. error::System when no thread can be made.
    virtual void start(iProcessingDevice& device) = 0;
    // Waits for the thread to end; nothing when none runs or when called on
    // the thread itself. The device first makes its producer report closed.
    virtual void join() = 0;
    virtual bool started() const = 0;
};
