// Closing a device while other calls on it are under way: readers waiting in
// a pipe, completion callbacks calling back into the library, a close from
// inside the completion callback.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the waits of a test so that a hang shows as a failure.
constexpr auto kHangGuard = std::chrono::seconds(30);

size_t thread_count() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// The thread count once it has come down to `limit`, or after a few
// seconds: a joined thread's entry can outlive the join for a moment, since
// the kernel wakes the joiner before it removes the exited thread (a count
// taken earlier may hold such a thread too, hence at most, not equal).
size_t thread_count_down_to(size_t limit) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t count = thread_count();
    while (count > limit && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = thread_count();
    }
    return count;
}

struct BlockedReadCase {
    const char* name;
    std::function<int(const SimulatedDeviceFiles&)> open; // the handle
    std::function<int(int handle)> read;                  // waits for data that never comes
    std::function<int(int handle)> deinit;
    int expected;
};

TEST(DeinitDuringCalls, reader_waiting_in_the_raw_pipe_returns_at_once_when_another_thread_deinits) {
    const BlockedReadCase cases[] = {
        {"zk_tdc_pipe_read2",
         [](const SimulatedDeviceFiles& files) {
             const int h = zk_tdc_init_inifile(files.ini().c_str());
             return zk_tdc_pipe_open2(h, 4096, nullptr, nullptr) == 0 ? h : -1;
         },
         [](int h) {
             char buffer[64];
             return zk_tdc_pipe_read2(h, buffer, sizeof buffer, 600000);
         },
         [](int h) { return zk_tdc_deinit2(h); }, -10},
        {"zk_tdc_get_next_data_b",
         [](const SimulatedDeviceFiles& files) {
             const int h = zk_tdc_init(files.ini().c_str());
             return zk_tdc_open_pipe(4096) == 0 ? h : -1;
         },
         [](int) {
             uint64_t word = 0;
             return zk_tdc_get_next_data_b(&word);
         },
         [](int) { return zk_tdc_deinit(); }, -2},
    };
    for (const auto& c : cases) {
        SimulatedDeviceFiles files;
        const int h = c.open(files);
        ASSERT_GE(h, 0) << c.name;
        std::atomic<int> read_result{1};
        std::thread reader([&] { read_result = c.read(h); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the reader is waiting by now

        const auto before = Clock::now();
        EXPECT_EQ(c.deinit(h), 0) << c.name;
        reader.join();
        EXPECT_EQ(read_result, c.expected) << c.name;
        EXPECT_LT(Clock::now() - before, kHangGuard) << c.name; // far below the read's time-out
    }
}

// A completion callback that, once another thread has begun to close its
// device, keeps calling one export for a while and records what it returned.
struct CallbackDuringDeinit {
    int handle = -1;
    std::function<int(int handle)> call;
    std::atomic<bool> entered{false};
    std::atomic<bool> deinit_begun{false};
    std::atomic<int> status_result{1};
    std::atomic<int> calls{0};
    std::atomic<int> calls_not_minus_10{0};

    static void callback(void* priv, int) {
        auto* self = static_cast<CallbackDuringDeinit*>(priv);
        if (self->entered.exchange(true)) return;
        const auto give_up = Clock::now() + kHangGuard;
        while (!self->deinit_begun && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int status = 0;
        int result = 0;
        while ((result = zk_tdc_get_status2(self->handle, &status)) != -10 && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self->status_result = result;
        // Long enough to overlap the shutdown that waits for this callback.
        const auto end = Clock::now() + std::chrono::milliseconds(100);
        while (Clock::now() < end) {
            ++self->calls;
            if (self->call(self->handle) != -10) ++self->calls_not_minus_10;
        }
    }
};

TEST(DeinitDuringCalls, completion_callback_calling_an_export_during_deinit_gets_minus_10_and_deinit_returns) {
    const struct {
        const char* name;
        std::function<int(int)> call;
    } cases[] = {
        {"zk_tdc_get_status2",
         [](int h) {
             int status = 0;
             return zk_tdc_get_status2(h, &status);
         }},
        {"zk_tdc_config_get_key",
         [](int h) {
             char value[32];
             return zk_tdc_config_get_key(h, "control:Simulation", value, sizeof value, "");
         }},
        {"zk_tdc_start_measure2", [](int h) { return zk_tdc_start_measure2(h, 10); }},
        {"zk_tdc_pipe_read2",
         [](int h) {
             char buffer[8];
             return zk_tdc_pipe_read2(h, buffer, sizeof buffer, 0);
         }},
        {"zk_tdc_deinit2", [](int h) { return zk_tdc_deinit2(h); }},
    };
    for (const auto& c : cases) {
        SimulatedDeviceFiles files;
        CallbackDuringDeinit state;
        state.call = c.call;
        state.handle = zk_tdc_init_inifile(files.ini().c_str());
        ASSERT_GE(state.handle, 0) << c.name;
        ASSERT_EQ(zk_tdc_set_complete_callback2(state.handle, &state, &CallbackDuringDeinit::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(state.handle, 10), 0) << c.name;
        const auto give_up = Clock::now() + kHangGuard;
        while (!state.entered && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(state.entered) << c.name;

        state.deinit_begun = true;
        EXPECT_EQ(zk_tdc_deinit2(state.handle), 0) << c.name;
        EXPECT_EQ(state.status_result, -10) << c.name;
        EXPECT_GT(state.calls, 0) << c.name;
        EXPECT_EQ(state.calls_not_minus_10, 0) << c.name;
    }
}

// Closes its device from inside the completion callback and tells the test.
struct CloseFromCallback {
    int handle = -1;
    std::mutex mutex;
    std::condition_variable cond;
    bool closed = false;
    int deinit_result = 1;

    static void callback(void* priv, int) {
        auto* self = static_cast<CloseFromCallback*>(priv);
        const int result = zk_tdc_deinit2(self->handle);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->closed) return;
        self->deinit_result = result;
        self->closed = true;
        self->cond.notify_all();
    }

    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, kHangGuard, [&] { return closed; });
    }
};

TEST(DeinitFromCallback, callback_thread_of_a_device_closed_from_its_callback_is_joined_by_the_next_deinit) {
    SimulatedDeviceFiles files;
    // A device opened and closed first, so that helper threads of the
    // runtime (which some sanitizers start with the first thread) are counted.
    ASSERT_EQ(zk_tdc_deinit2(zk_tdc_init_inifile(files.ini().c_str())), 0);
    const size_t threads_before = thread_count();
    CloseFromCallback state;
    state.handle = zk_tdc_init_inifile(files.ini().c_str());
    ASSERT_GE(state.handle, 0);
    ASSERT_EQ(zk_tdc_set_complete_callback2(state.handle, &state, &CloseFromCallback::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(state.handle, 10), 0);
    ASSERT_TRUE(state.wait());
    EXPECT_EQ(state.deinit_result, 0);

    // Any later deinit (here of the freed handle) ends the callback thread.
    EXPECT_EQ(zk_tdc_deinit2(state.handle), -10);
    EXPECT_LE(thread_count_down_to(threads_before), threads_before);
}

} // namespace
