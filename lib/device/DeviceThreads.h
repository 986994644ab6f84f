#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/mt.h"
#include "core/pipes/BytesPipe.h"
#include "device/threads/FpgaReader.h"
#include "device/threads/iProcessingThread.h"
#include "vocabulary/shared/StartLedger.h"
#include "zkTDC1.h"

namespace vocabulary {
class DLDCommonData;
} // namespace vocabulary
class IConfiguration;
class Pipe3;

namespace device {

class BufferFullSignalizer;
class CFPGA;
class CbfThread;
class ControlThread;
class iFpgaErrorAcceptor;
class iGpx;
class iProcessingDevice;

// The four acquisition threads of a device and what runs between them: the
// FPGA reader with the byte pipe it fills, the callback thread with the
// client's completion callback, the control thread with the buffer-full
// signalizer over it, and the data-processing thread with its activation
// report.
//
// The device starts them in this order, one step at a time, since the GPX
// set-up runs between the reader and the callback thread; `shut_down` stops
// them in the order control, callback, reader, processing and then releases
// them. A client that closes the device from inside its completion callback
// runs on the callback thread: that thread is then not joined but handed to
// the process-wide reaper.
class DeviceThreads {
public:
    // The reading side the data processing sees before the byte pipe exists
    // and after it has been taken away: nothing buffered, every read closed.
    class NotInitializedPipe final : public IBytesProducer {
    public:
        uint64_t available() override { return 0; }
        int read(void*, size_t, unsigned) override { return -10; }
    };

    // Makes the callback thread and the activation semaphore, whose
    // semaphores may fail (error::System); starts nothing.
    DeviceThreads(vocabulary::DLDCommonData& common, std::unique_ptr<iProcessingThread> processing);
    // shut_down, when the owner has not.
    ~DeviceThreads();
    DeviceThreads(const DeviceThreads&) = delete;
    DeviceThreads& operator=(const DeviceThreads&) = delete;

    // First: the byte pipe (control:ReaderPipeSize) and the FPGA reader,
    // which calls `prepare` before every start of reading and reports a
    // failed read to `errors`.
    void start_reader(const IConfiguration& config, std::shared_ptr<CFPGA> fpga, iGpx& gpx,
                      FpgaReader::PrepareHook prepare, iFpgaErrorAcceptor& errors);
    // Then the callback thread, the control thread and the signalizer.
    void start_control();
    // Then the data-processing thread on `device`, asked for `wanted`.
    void start_processing(iProcessingDevice& device, int wanted);
    // Waits for the processing's activation report; error::NotImplemented
    // "DLD[471]: dp activation failure" when it failed or set up another
    // processing than the one asked for.
    void wait_for_processing();

    // Stops the threads in shutdown order and releases them; safe on a
    // partly started set and when called again.
    void shut_down();

    // Event callback for the FPGA (context: this object): event 4 tells the
    // control thread that an acquisition ended. A module may report from a
    // thread of its own at any time, also while the control thread is not
    // there yet or any more: such an event is dropped.
    static void fpga_event(void* context, int event);

    // The completion callback the callback thread calls with each reason;
    // until the client sets one, a function that only formats the reason.
    void set_completion_callback(void* priv, zk_complete_callback_t callback);
    // Queues a completion code for the callback thread.
    void push_completion(int code);

    // Points the processing away from the byte pipe, then closes the pipe;
    // the pipe itself stays until shutdown, as a reader may still be on its
    // way into it.
    void close_byte_pipe();
    // The byte pipe, or the NotInitializedPipe after shutdown or a lost
    // connection.
    IBytesProducer& producer() { return *producer_.load(); }
    bool processing_stopping() const { return producer_.load() == &not_initialized_pipe_; }

    ControlThread& control() { return *control_; }
    // The data processing, also before its thread runs and after it ended.
    iProcessingThread& processing() { return *dp_thread_; }
    // Where the starts lie in the stream: the reader, the control thread and
    // the data processing each note their part.
    vocabulary::StartLedger& ledger() { return ledger_; }
    BufferFullSignalizer& buffer_full_signalizer() { return *signalizer_; }

    int wanted_processing() const { return wanted_dp_type_; }
    void report_activation(int processing);
    void report_activation_failure();

private:
    struct CompletionCallback {
        zk_complete_callback_t function;
        void* priv;
    };
    static void end_reason_text(void* priv, int reason);
    void call_completion_callback(int code);
    bool on_own_callback_thread() const;
    void release_callback_thread();

    vocabulary::DLDCommonData& common_;
    // Outlives every thread of the device.
    vocabulary::StartLedger ledger_;
    std::unique_ptr<iProcessingThread> dp_thread_;
    bool shut_down_ = false;

    // The callback thread is held by pointer so that a client that closes
    // the device from its completion callback does not destroy the thread it
    // is running on.
    std::unique_ptr<CbfThread> cbf_;
    std::unique_ptr<ControlThread> control_;
    // The control thread as the FPGA's events reach it: set once it runs,
    // cleared before it goes; the lock keeps an event being delivered from
    // overlapping its going.
    std::mutex event_mutex_;
    ControlThread* event_target_ = nullptr;
    std::shared_ptr<FpgaReader> reader_;
    std::unique_ptr<BufferFullSignalizer> signalizer_;

    // Byte pipe. After a lost connection it is closed but kept until the
    // device goes, since the data processing may still hold it.
    std::unique_ptr<Pipe3> pipe_;
    NotInitializedPipe not_initialized_pipe_;
    std::atomic<IBytesProducer*> producer_{&not_initialized_pipe_};

    // Completion callback: written by client threads, read by the callback
    // thread.
    mutable std::mutex completion_mutex_;
    CompletionCallback completion_{&DeviceThreads::end_reason_text, nullptr};

    // Activation report of the data-processing thread.
    std::unique_ptr<mt::Semaphore> dp_activation_semaphore_;
    std::atomic<int> activated_dp_type_{-1};
    int wanted_dp_type_ = 0;
    std::atomic<bool> dp_activation_failed_{false};
};

} // namespace device
