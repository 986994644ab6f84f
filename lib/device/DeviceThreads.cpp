/*
 * Starts, connects and stops the threads of one device. The owner calls start_reader,
 * start_control and start_processing in that order, since the control thread is built on the
 * reader, and wait_for_processing then blocks until the processing thread has reported. Completion
 * codes pass through push_completion to the callback thread, which calls the client's function,
 * while FPGA events go straight to the control thread. The atomic producer_ doubles as the stop
 * signal: pointing it at the NotInitializedPipe makes processing_stopping() true.
 */
#include "device/DeviceThreads.h"

#include <cstdio>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "core/pipes/Pipe3.h"
#include "device/DeviceKeys.h"
#include "device/fpga/CFPGA.h"
#include "device/threads/BufferFullSignalizer.h"
#include "device/threads/CallbackThread.h"
#include "device/threads/CallbackThreadReaper.h"
#include "device/threads/ControlThread.h"
#include "vocabulary/shared/DLDCommonData.h"

namespace device {

namespace {

// Set on a callback thread while it runs the client's completion callback of
// this device's threads, to tell a close from inside that callback.
thread_local const DeviceThreads* t_in_completion_of = nullptr;

} // namespace

DeviceThreads::DeviceThreads(vocabulary::DLDCommonData& common, std::unique_ptr<iProcessingThread> processing)
    : common_(common),
      dp_thread_(std::move(processing)),
      cbf_(std::make_unique<CbfThread>()),
      dp_activation_semaphore_(create_semaphore(0)) {}

DeviceThreads::~DeviceThreads() { shut_down(); }

void DeviceThreads::start_reader(const IConfiguration& config, std::shared_ptr<CFPGA> fpga, iGpx& gpx,
                                 FpgaReader::PrepareHook prepare, iFpgaErrorAcceptor& errors) {
    int pipe_size = config.get_int(device::keys::kReaderPipeSize, static_cast<int>(Pipe3::kDefaultSize));
    // Without this check the cast below would turn -1 into 18446744073709551615. A size of 0 is
    // passed on as it is.
    if (pipe_size < 0) {
        log1().log_ee("control:ReaderPipeSize %d is negative; the default size is used\n", pipe_size);
        pipe_size = static_cast<int>(Pipe3::kDefaultSize);
    }
    pipe_ = std::make_unique<Pipe3>(static_cast<uint64_t>(pipe_size));
    // From here processing_stopping() is false, so this has to happen before the processing thread
    // starts.
    producer_ = pipe_.get();

    reader_ = std::make_shared<FpgaReader>(std::move(fpga), gpx, *pipe_, std::move(prepare), errors, &ledger_);
    reader_->start_thread();
}

void DeviceThreads::start_control() {
    cbf_->set_callback([this](int code) { call_completion_callback(code); });
    cbf_->start_thread();

    // The control thread gets a reference to the callback thread object, so shut_down destroys
    // control_ before it lets go of cbf_.
    control_ = std::make_unique<ControlThread>(reader_, *cbf_, [this] { ledger_.request_end(); });
    control_->start_thread();
    {
        std::lock_guard<std::mutex> lock(event_mutex_);
        event_target_ = control_.get();
    }

    signalizer_ = std::make_unique<BufferFullSignalizer>(*control_);
}

void DeviceThreads::start_processing(iProcessingDevice& device, int wanted) {
    // Written before the thread starts, so that the new thread can read this plain int through
    // wanted_processing() without a lock.
    wanted_dp_type_ = wanted;
    dp_thread_->start(device);
}

// The semaphore starts at 0 and each report releases it once, so one call uses up one report; a
// second call without a new report blocks.
void DeviceThreads::wait_for_processing() {
    // The thread always reports, also when its set-up fails.
    dp_activation_semaphore_->wait();
    if (dp_activation_failed_ || activated_dp_type_ != wanted_dp_type_)
        throw error::NotImplemented("DLD[471]: dp activation failure");
}

void DeviceThreads::report_activation(int processing) {
    // Stored before the release, so that the woken waiter compares the reported type and not the
    // initial -1.
    activated_dp_type_ = processing;
    dp_activation_semaphore_->release();
}

void DeviceThreads::report_activation_failure() {
    dp_activation_failed_ = true;
    dp_activation_semaphore_->release();
}

void DeviceThreads::shut_down() {
    if (shut_down_) return;
    shut_down_ = true;

    // The control thread goes first because it works with both the callback thread and the reader.
    if (control_) {
        control_->terminate();
        control_->join();
    }
    if (cbf_) {
        cbf_->stop();
        // A close from inside the completion callback cannot wait for its
        // own thread; release_callback_thread hands it over instead.
        if (!on_own_callback_thread()) cbf_->join();
    }
    if (reader_) {
        reader_->terminate();
        reader_->join();
    }

    close_byte_pipe();
    // A processing thread waiting for the device's other processing threads
    // at the end of a measurement gives up now.
    pthread_mutex_lock(&common_.mutexes[0]);
    // close_byte_pipe has already made processing_stopping() true. Broadcasting under the mutex
    // means that a thread which tests it while holding this mutex and then waits cannot miss the
    // wake-up.
    pthread_cond_broadcast(&common_.condition);
    pthread_mutex_unlock(&common_.mutexes[0]);
    if (dp_thread_->started()) {
        sleep_ms(1);
        dp_thread_->join();
    }

    // The signalizer refers to the control thread and goes before it; the pipe goes only now that
    // the reader and the processing thread have been joined.
    signalizer_.reset();
    pipe_.reset();
    reader_.reset();
    {
        // Once this lock has been held, no event can still be inside acquisition_finished, so
        // control_ may be destroyed.
        std::lock_guard<std::mutex> lock(event_mutex_);
        event_target_ = nullptr;
    }
    control_.reset();
    release_callback_thread();
}

void DeviceThreads::release_callback_thread() {
    if (!cbf_) return;
    if (on_own_callback_thread()) {
        reap_callback_thread(std::move(cbf_));
    } else {
        cbf_.reset();
    }
}

// Compares with this object, so closing device B from inside device A's callback still joins B's
// callback thread.
bool DeviceThreads::on_own_callback_thread() const { return t_in_completion_of == this; }

void DeviceThreads::close_byte_pipe() {
    // Switched before the close, so that whoever asks for producer() after the close gets the pipe
    // whose reads return -10.
    producer_ = &not_initialized_pipe_;
    if (pipe_) pipe_->close();
}

void DeviceThreads::fpga_event(void* context, int event) {
    if (event != FPGA_EVENT_NEW_DATA || context == nullptr) return;
    auto* threads = static_cast<DeviceThreads*>(context);
    // Posting never blocks, so holding the lock cannot hold up the shutdown.
    std::lock_guard<std::mutex> lock(threads->event_mutex_);
    if (threads->event_target_ != nullptr) threads->event_target_->acquisition_finished();
}

void DeviceThreads::set_completion_callback(void* priv, zk_complete_callback_t callback) {
    std::lock_guard<std::mutex> lock(completion_mutex_);
    completion_ = {callback, priv};
}

void DeviceThreads::push_completion(int code) { cbf_->push(code); }

void DeviceThreads::end_reason_text(void*, int reason) {
    char text[128];
    switch (reason) {
    case completion::kMeasurementComplete: std::snprintf(text, sizeof text, "measurement complete"); break;
    case completion::kUserInterrupt: std::snprintf(text, sizeof text, "user interrupt"); break;
    case completion::kBufferFull: std::snprintf(text, sizeof text, "buffer full"); break;
    case completion::kAcquisitionFinished: std::snprintf(text, sizeof text, "acquisition finished"); break;
    default: std::snprintf(text, sizeof text, "unknown reason %d", reason); break;
    }
    (void)text;
}

void DeviceThreads::call_completion_callback(int code) {
    CompletionCallback callback;
    {
        std::lock_guard<std::mutex> lock(completion_mutex_);
        // Copied under the lock but called outside it, so the client may set another callback from
        // inside its callback without a deadlock.
        callback = completion_;
    }
    if (callback.function == nullptr) return;
    // The device may be gone when the callback returns (the client may close
    // it from inside): nothing of it is touched afterwards.
    struct InCompletion {
        explicit InCompletion(const DeviceThreads* threads) { t_in_completion_of = threads; }
        // Clears only the thread-local pointer and does not touch the DeviceThreads object, which
        // the callback may have destroyed.
        ~InCompletion() { t_in_completion_of = nullptr; }
        InCompletion(const InCompletion&) = delete;
        InCompletion& operator=(const InCompletion&) = delete;
    } marker(this);
    callback.function(callback.priv, code);
}

} // namespace device
