#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "core/mt.h"
#include "device/threads/Runnable.h"

namespace device {

// Reason codes the client's completion callback receives.
namespace completion {
constexpr int kMeasurementComplete = 1;
constexpr int kUserInterrupt = 2;
constexpr int kBufferFull = 3;
constexpr int kAcquisitionFinished = 4;
constexpr int kConnectionLost = -90;
} // namespace completion

// Takes completion codes for delivery to the client; never blocks the
// pushing thread and may be called from any thread.
class iCbfCaller {
public:
    virtual ~iCbfCaller() = default;
    virtual void push(int code) = 0;
};

// The callback thread: calls the client's completion function with each
// pushed code, in the order pushed, so that client code never runs on the
// reader, control or data-processing threads.
class CbfThread final : public iCbfCaller, public device::iRunnable {
public:
    using Function = std::function<void(int code)>;

    // error::System when a semaphore cannot be created.
    CbfThread();
    // Stops and joins the thread when it still runs.
    ~CbfThread() override;
    CbfThread(const CbfThread&) = delete;
    CbfThread& operator=(const CbfThread&) = delete;

    // Replaces the function called with each code (initially one that does
    // nothing). Ignored once the thread has started: the thread reads it
    // without a lock.
    void set_callback(Function function);

    void push(int code) override;

    void start_thread();
    // Makes the thread end once the code it may be delivering has returned;
    // codes still queued are not delivered. Does not wait.
    void stop();
    // Waits for the thread to end (after stop); does nothing when called
    // from the callback itself.
    void join();

    // The thread body.
    void run() override;

    // True on any callback thread, of any device.
    static bool on_a_callback_thread();

private:
    int take_code();

    std::deque<int> codes_;
    std::unique_ptr<mt::Semaphore> queue_lock_;
    std::unique_ptr<mt::Semaphore> code_count_;
    Function function_;
    std::atomic<bool> stop_{false};
    device::RunnableThread thread_;
};

} // namespace device
