#include "device/CallbackThreadReaper.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "device/CallbackThread.h"

namespace {

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

Pending& pending() {
    static Pending instance;
    return instance;
}

void count_done(Pending& state) {
    std::lock_guard<std::mutex> lock(state.mutex);
    --state.count;
    state.done.notify_all();
}

} // namespace

void reap_callback_thread(std::unique_ptr<CbfThread> thread) {
    if (!thread) return;
    Pending& state = pending();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        ++state.count;
    }
    CbfThread* raw = thread.get();
    try {
        std::thread([raw, &state] {
            std::unique_ptr<CbfThread> owned(raw);
            owned->join();
            owned.reset();
            count_done(state);
        }).detach();
        // The helper owns it now.
        (void)thread.release();
    } catch (const std::system_error&) {
        // Without a helper the thread ends by itself once its callback has
        // returned; its object is left alive rather than destroyed under it.
        (void)thread.release();
        count_done(state);
    }
}

void wait_for_reaped_callback_threads() {
    Pending& state = pending();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.done.wait(lock, [&] { return state.count == 0; });
}
