/*
 * Delivers queued codes to a client function on a thread of its own. A push appends under a
 * one-count semaphore used as a lock, then releases a counting semaphore on which the loop waits.
 * Stopping releases that same counter, so one wait serves both wake-ups.
 */
#include "device/threads/CallbackThread.h"

#include <exception>

#include "core/Exception.h"
#include "core/Log1.h"

namespace device {

namespace {

thread_local bool t_callback_thread = false;

} // namespace

CbfThread::CbfThread() : queue_lock_(create_semaphore(1)), code_count_(create_semaphore(0)), function_([](int) {}) {}

CbfThread::~CbfThread() {
    stop();
    join();
}

void CbfThread::set_callback(Function function) {
    if (thread_.started()) return;
    function_ = function ? std::move(function) : Function([](int) {});
}

void CbfThread::push(int code) {
    {
        queue_lock_->wait();
        mt::SemaphoreGuard unlock(*queue_lock_);
        codes_.push_back(code);
    }
    code_count_->release();
}

void CbfThread::start_thread() { thread_.start(*this); }

void CbfThread::stop() {
    // The exchange lets only the first call release the counter, so the destructor can call this
    // again.
    if (stop_.exchange(true)) return;
    code_count_->release();
}

void CbfThread::join() { thread_.join(); }

int CbfThread::take_code() {
    queue_lock_->wait();
    mt::SemaphoreGuard unlock(*queue_lock_);
    const int code = codes_.front();
    codes_.pop_front();
    return code;
}

bool CbfThread::on_a_callback_thread() { return t_callback_thread; }

void CbfThread::run() {
    t_callback_thread = true;
    for (;;) {
        code_count_->wait();
        // The count released by stop() has no code behind it, so this test must precede
        // take_code(), which calls front() without checking for an empty queue.
        if (stop_) return;
        const int code = take_code();
        // The client's function must not end the thread that serves every
        // later completion.
        try {
            function_(code);
        } catch (const Exception& e) {
            log1().log_ee("CbfThread: %s\n", e.what());
        } catch (const std::exception& e) {
            log1().log_ee("CbfThread: %s\n", e.what());
        } catch (...) {
            log1().log_ee("CbfThread: completion callback failed\n");
        }
    }
}

} // namespace device
