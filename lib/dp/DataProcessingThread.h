#pragma once

#include <pthread.h>

#include <memory>

#include "device/threads/iProcessingThread.h"
#include "dp/ProcessingChoice.h"
#include "dp/iProcessingHost.h"

class iProcessingDevice;

// Start routine of the data-processing thread (a POSIX thread); `device` is
// the device as the processing sees it (iProcessingDevice*). Returns null.
extern "C" void* dp_thread_entry(void* device);

namespace dp {

// The thread's body: chooses the processing, sets it up, reports the
// activation and runs it until its producer reports closed (-10). A set-up of
// data processing one that fails, for whatever reason, is logged and the
// older loop of the device kind runs instead. Reports exactly once, also when
// nothing can be set up, so that the device never waits for ever. Raises
// nothing.
void run_data_processing(iProcessingHost& host);

// Owns the device's data-processing thread; joins it at the latest when
// destroyed. The owner must first make the thread's producer report closed.
class DataProcessingThread final : public iProcessingThread {
public:
    DataProcessingThread() = default;
    ~DataProcessingThread() override;
    DataProcessingThread(const DataProcessingThread&) = delete;
    DataProcessingThread& operator=(const DataProcessingThread&) = delete;

    // Starts dp_thread_entry with the device. error::System
    // "v2\MT[74]: not enough system resources" when no thread can be made.
    void start(iProcessingDevice& device) override;
    // Waits for the thread to end; nothing when none runs or when called on
    // the thread itself.
    void join() override;
    bool started() const override { return started_; }

private:
    pthread_t handle_{};
    bool started_ = false;
};

} // namespace dp

// The thread the device starts; given to it through dp::processing_factories.
std::unique_ptr<iProcessingThread> make_processing_thread();
