#include "device/threads/ControlThread.h"

#include <cstdio>
#include <exception>

#include "core/ConsoleText.h"
#include "core/Log1.h"
#include "core/errors.h"

namespace device {

ControlThread::ControlThread(std::shared_ptr<iFpgaReaderCommands> reader, iCbfCaller& callbacks, EndRequest end_start)
    : callbacks_(callbacks),
      normal_(callbacks),
      interrupted_(callbacks),
      buffer_full_(callbacks),
      current_(&normal_),
      command_count_(create_semaphore(0)),
      reader_(std::move(reader)),
      end_start_(std::move(end_start)) {}

ControlThread::~ControlThread() {
    if (thread_.started() && !thread_.is_current()) {
        terminate();
        thread_.join();
    }
}

void ControlThread::start_thread() { thread_.start(*this); }

void ControlThread::join() { thread_.join(); }

bool ControlThread::end_of_measure() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (pending_ends_.empty()) {
        --remaining_;
        // An end sign while idle belongs to no measurement.
        if (idle_ == 1 || remaining_ != 0) return false;
        close_start(true);
        return true;
    }
    const int last = pending_ends_.front();
    pending_ends_.pop_front();
    if (last == 1) close_start(idle_ == 1 && pending_ends_.empty());
    return last == 1;
}

void ControlThread::start_ended_without_end() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!awaits_end()) return;
    // An end that still comes finds the device idle with nothing pending and
    // is dropped; the next start sets the counts anew.
    remaining_ = 0;
    pending_ends_.clear();
    close_start(true);
}

void ControlThread::close_start(bool reader_idle) {
    // Queued under the state lock that a start's acceptance takes: a start
    // a client makes as soon as it sees the device idle is handled after
    // this start's reason.
    reason_due_ = true;
    post({kLastEnd, reader_idle ? 1 : 0, nullptr, 0});
    idle_ = 1;
}

void ControlThread::acquisition_finished() { post({kAcquisitionEnd, 0, nullptr, 0}); }

void ControlThread::terminate() { post({kTerminate, 0, nullptr, 0}); }

void ControlThread::set_iterations(int count) { iterations_ = count; }

bool ControlThread::is_busy() const {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return busy();
}

int ControlThread::start_measure(int ms) {
    std::unique_lock<std::mutex> lock(call_mutex_);
    {
        // Whatever else waits here (a stop still returning, say), only the
        // state the status reports decides.
        std::lock_guard<std::mutex> state(state_mutex_);
        if (ended_ || busy()) throw error::NotReady("ControlThread[150]: Not ready");
        start_accepted_ = true;
    }
    if (!call(lock, {kStart, ms, nullptr, 0})) {
        // The thread ended before it got to the start: nothing runs.
        std::lock_guard<std::mutex> state(state_mutex_);
        start_accepted_ = false;
        throw error::NotReady("ControlThread[150]: Not ready");
    }
    return 0;
}

void ControlThread::stop(int reason) {
    std::unique_lock<std::mutex> lock(call_mutex_);
    bool running = false;
    {
        std::lock_guard<std::mutex> state(state_mutex_);
        running = stoppable();
    }
    if (reason == kStopBufferFull) {
        if (ended_ || !running) throw error::NotReady("ControlThread[173]: Not ready");
        post({kStop, 0, &buffer_full_, 0});
        return;
    }
    if (ended_ || !running || stop_pending_) throw error::NotReady("ControlThread[173]: Not ready");
    // A thread that ends before it gets to the stop leaves nothing to stop.
    stop_pending_ = true;
    call(lock, {kStop, 0, &interrupted_, 0});
    stop_pending_ = false;
}

bool ControlThread::call(std::unique_lock<std::mutex>& lock, Entry entry) {
    // Posted under the call mutex, so the numbers rise in queue order.
    entry.call = ++calls_posted_;
    post(entry);
    call_done_signal_.wait(lock, [&] { return calls_handled_ >= entry.call || ended_; });
    return calls_handled_ >= entry.call;
}

void ControlThread::post(const Entry& entry) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.push_back(entry);
    }
    command_count_->release();
}

bool ControlThread::wait_for_command() {
    if (!end_guard_.armed()) {
        command_count_->wait();
        return true;
    }
    return command_count_->wait_ms(end_guard_.ms_until_look(StreamEndGuard::Clock::now())) == 0;
}

ControlThread::Entry ControlThread::take() {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    const Entry entry = queue_.front();
    queue_.pop_front();
    return entry;
}

void ControlThread::run() {
    for (;;) {
        if (wait_for_command()) {
            const Entry entry = take();
            if (entry.command == kTerminate) break;
            guarded([&] { handle(entry); });
            if (entry.call != 0) complete_call(entry.call);
        }
        // Also between commands, so that a run of them (module events, say)
        // does not put the look off.
        guarded([this] { look_for_missing_end(); });
    }
    {
        std::lock_guard<std::mutex> lock(call_mutex_);
        ended_ = true;
    }
    call_done_signal_.notify_all();
}

template <class Step>
void ControlThread::guarded(Step step) {
    try {
        step();
    } catch (const Exception& e) {
        log1().log_ee("ControlThread: %s\n", e.what());
    } catch (const std::exception& e) {
        log1().log_ee("ControlThread: %s\n", e.what());
    }
}

void ControlThread::complete_call(uint64_t call) {
    {
        std::lock_guard<std::mutex> lock(call_mutex_);
        calls_handled_ = call;
    }
    call_done_signal_.notify_all();
}

void ControlThread::handle(const Entry& entry) {
    switch (entry.command) {
    case kLastEnd: on_last_end(entry.ms != 0); break;
    case kAcquisitionEnd: on_acquisition_end(); break;
    case kStart: on_start(entry.ms); break;
    case kStop: on_stop(*entry.pusher); break;
    default: break;
    }
    // Whatever ended the measurement, no end is awaited any more.
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!awaits_end()) end_guard_.disarm();
}

void ControlThread::on_last_end(bool reader_idle) {
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        reason_due_ = false;
    }
    push_final_reason();
    if (reader_idle) reader_->send_idle();
}

void ControlThread::on_acquisition_end() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (idle_ == 1) return;
    const bool last = --remaining_ == 0;
    callbacks_.push(completion::kAcquisitionFinished);
    append_pending_end(last ? 1 : 0);
    if (last) idle_ = 1;
}

void ControlThread::on_start(int ms) {
    end_guard_.disarm();
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        started_iterations_ = iterations_;
        remaining_ = started_iterations_;
        idle_ = 0;
        start_accepted_ = false;
    }
    reader_->start_measure(ms);
}

void ControlThread::on_stop(iCbfPusher& requested) {
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (idle_ == 1) {
            // Every acquisition has ended before the stop was handled. With
            // data-stream ends outstanding, or the last end's reason not yet
            // pushed, the stop still names the reason; otherwise the
            // measurement is over and the stop must not reach into the next
            // one.
            if (!pending_ends_.empty() || reason_due_) {
                if (current_->outranked_by(requested)) current_ = &requested;
                if (!pending_ends_.empty()) end_guard_.arm(StreamEndGuard::Clock::now());
            }
            return;
        }
    }
    // No lock is held here: the reader may have to wait for the data
    // processing, which may itself be signalling a full buffer or ending the
    // start.
    const int started = reader_->stop_requested();
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (idle_ == 1) {
        // The start ended while the reader answered; its reason is pushed
        // after this command and still names the stop.
        if (current_->outranked_by(requested)) current_ = &requested;
        return;
    }
    if (started + remaining_ != started_iterations_) {
        // An acquisition that was started has not ended yet.
        remaining_ = 1;
    } else if (!pending_ends_.empty()) {
        // Every started acquisition has ended; only data-stream ends are due.
        remaining_ = 0;
        append_pending_end(1);
        idle_ = 1;
        callbacks_.push(completion::kAcquisitionFinished);
        print_text(stdout, "-----======  CATCHED!  ======-----\n");
        std::fflush(stdout);
    }
    if (current_->outranked_by(requested)) current_ = &requested;
    if (awaits_end()) end_guard_.arm(StreamEndGuard::Clock::now());
}

void ControlThread::look_for_missing_end() {
    if (!end_guard_.end_missing(StreamEndGuard::Clock::now())) return;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (!awaits_end()) return;
    }
    // The processing ends the start where it stands and reports it back;
    // it alone knows what of the start it has handed over.
    log1().log_ee(
        "ControlThread: no end came within a second of the stop; the data processing ends the start "
        "where it stands\n");
    if (end_start_) end_start_();
}

void ControlThread::push_final_reason() {
    current_->push();
    current_ = &normal_;
}

void ControlThread::append_pending_end(int last) { pending_ends_.push_back(last); }

} // namespace device
