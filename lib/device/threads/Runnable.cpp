/*
 * Runs an iRunnable on a POSIX thread, which gets it as a bare pointer, so the runnable must
 * outlive the thread.
 */
#include "device/threads/Runnable.h"

#include "core/errors.h"

namespace device {

extern "C" void* run_runnable(void* runnable) {
    static_cast<device::iRunnable*>(runnable)->run();
    return nullptr;
}

RunnableThread::~RunnableThread() { join(); }

void RunnableThread::start(iRunnable& runnable) {
    if (started_) throw error::System("v2\\MT[74]: not enough system resources");
    if (pthread_create(&handle_, nullptr, &run_runnable, &runnable) != 0)
        throw error::System("v2\\MT[74]: not enough system resources");
    started_ = true;
}

void RunnableThread::join() {
    // A thread joining itself would wait for its own end; started_ stays true, so another thread
    // can still join.
    if (!started_ || is_current()) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

bool RunnableThread::is_current() const { return started_ && pthread_equal(handle_, pthread_self()) != 0; }

} // namespace device
