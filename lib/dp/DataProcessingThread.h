#pragma once

#include <pthread.h>

#include <memory>

#include "device/threads/iProcessingThread.h"
#include "dp/ProcessingChoice.h"
#include "dp/iProcessingHost.h"
#include "dp/transform/iPositionTransformation.h"

namespace device {
class iProcessingDevice;
} // namespace device

namespace dp {

// What the data-processing thread runs on: the device as the processing sees
// it and the transformation made for it (null when none was made).
struct ProcessingThreadStart {
    device::iProcessingDevice* device = nullptr;
    iPositionTransformation* transformation = nullptr;
};

} // namespace dp

// Start routine of the data-processing thread (a POSIX thread); `run_on` is
// a dp::ProcessingThreadStart. Returns null.
extern "C" void* dp_thread_entry(void* run_on);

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
class DataProcessingThread final : public device::iProcessingThread {
public:
    DataProcessingThread() = default;
    ~DataProcessingThread() override;
    DataProcessingThread(const DataProcessingThread&) = delete;
    DataProcessingThread& operator=(const DataProcessingThread&) = delete;

    // Through dp/transform/MakeTransformation.h; kept for as long as this
    // object lives, past the thread's end.
    device::iTransformation& make_transformation(const device::DevParams& dev, const IConfiguration& config,
                                                 bool dld_stream) override;
    // Starts dp_thread_entry with the device and the transformation made
    // before. error::System
    // "v2\MT[74]: not enough system resources" when no thread can be made.
    void start(device::iProcessingDevice& device) override;
    // Waits for the thread to end; nothing when none runs or when called on
    // the thread itself.
    void join() override;
    bool started() const override { return started_; }

private:
    // Outlives the thread: the destructor joins it first.
    std::unique_ptr<iPositionTransformation> transformation_;
    ProcessingThreadStart run_on_;
    pthread_t handle_{};
    bool started_ = false;
};

} // namespace dp

// The thread the device starts; given to it through dp::processing_factories.
std::unique_ptr<device::iProcessingThread> make_processing_thread();
