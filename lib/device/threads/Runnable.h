#pragma once

#include <pthread.h>

namespace device {

// Bodies of the device's acquisition threads and the owner of such a thread.

// The body of a thread: `run` is called once on the new thread, and the
// thread ends when it returns. Objects are never deleted through this
// interface.
class iRunnable {
public:
    virtual void run() = 0;

protected:
    ~iRunnable() = default;
};

// Owns one thread running an iRunnable. The thread is joined by `join` or,
// at the latest, by the destructor: the owner must first make `run` return
// (terminate command, stop flag ...). Never detached.
class RunnableThread {
public:
    RunnableThread() = default;
    ~RunnableThread();
    RunnableThread(const RunnableThread&) = delete;
    RunnableThread& operator=(const RunnableThread&) = delete;

    // Starts `runnable.run()` on a new thread. error::System when the
    // platform cannot create a thread, or when one was already started.
    void start(iRunnable& runnable);
    // Waits for the thread to end; does nothing when none was started or it
    // was joined before, or when called on the thread itself.
    void join();
    bool started() const { return started_; }
    // True on the thread this object started.
    bool is_current() const;

private:
    pthread_t handle_{};
    bool started_ = false;
};

// Start routine of the acquisition threads: calls run() of the
// mt::iRunnable it is given and ends the thread with a null result.
extern "C" void* run_runnable(void* runnable);

} // namespace device
