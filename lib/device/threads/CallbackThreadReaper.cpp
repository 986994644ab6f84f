#include "device/threads/CallbackThreadReaper.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Log1.h"
#include "device/threads/CallbackThread.h"

namespace device {

namespace {

// Whether the owner exists; constant-initialised and never destroyed, so it
// can still be asked while the library's other statics are destroyed.
enum OwnerState : int { kNotMade, kAlive, kGone };
std::atomic<int> g_owner_state{kNotMade};

class FinishedCallbackThreads {
public:
    FinishedCallbackThreads() { g_owner_state = kAlive; }
    // Library unload or process exit.
    ~FinishedCallbackThreads() {
        join_all();
        g_owner_state = kGone;
    }
    FinishedCallbackThreads(const FinishedCallbackThreads&) = delete;
    FinishedCallbackThreads& operator=(const FinishedCallbackThreads&) = delete;

    void adopt(std::unique_ptr<CbfThread> thread) {
        std::lock_guard<std::mutex> lock(threads_mutex_);
        threads_.push_back(std::move(thread));
    }

    void join_all() {
        // One joiner at a time, so that every caller returns only after what
        // was handed over before it has ended.
        std::lock_guard<std::mutex> joining(join_mutex_);
        std::vector<std::unique_ptr<CbfThread>> finished;
        {
            std::lock_guard<std::mutex> lock(threads_mutex_);
            finished.swap(threads_);
        }
        // Joined without threads_mutex_: a callback still running may close
        // another device from inside its own callback and hand its thread
        // over meanwhile.
        for (auto& thread : finished) thread->join();
    }

private:
    std::mutex join_mutex_;
    std::mutex threads_mutex_;
    std::vector<std::unique_ptr<CbfThread>> threads_;
};

FinishedCallbackThreads& owner() {
    // A callback thread's tail logs when the client's callback fails; the
    // level table is made first so that it is destroyed after the owner.
    log1_levels();
    static FinishedCallbackThreads instance;
    return instance;
}

} // namespace

void reap_callback_thread(std::unique_ptr<CbfThread> thread) {
    if (!thread) return;
    if (g_owner_state == kGone) {
        // A device closed from its callback while the library goes away: the
        // thread ends by itself once its callback has returned; its object
        // is left alive rather than destroyed under it.
        (void)thread.release();
        return;
    }
    owner().adopt(std::move(thread));
}

void wait_for_reaped_callback_threads() {
    if (CbfThread::on_a_callback_thread() || g_owner_state != kAlive) return;
    owner().join_all();
}

} // namespace device
