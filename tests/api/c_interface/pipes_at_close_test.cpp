// What the pipes of a device do when the device is closed: callback pipes
// still open get no call from the close (no end of a measurement that did
// not end, no second end of one that did), and a reader waiting in a pipe
// wakes up at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

// Bounds the waits of a test so that a hang shows as a failure.
constexpr auto kHangGuard = std::chrono::seconds(20);

// Every call a callback client gets, as text.
struct ClientCalls {
    std::mutex mutex;
    std::vector<std::string> calls;

    static ClientCalls& of(void* priv) { return *static_cast<ClientCalls*>(priv); }
    void note(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

int open_user_callbacks(int handle, ClientCalls& client) {
    zk_pipe_user_callbacks_params_t params{};
    params.priv = &client;
    params.start_of_measure = [](void* p) { ClientCalls::of(p).note("start"); };
    params.end_of_measure = [](void* p) { ClientCalls::of(p).note("end"); };
    params.tdc_event = [](void* p, const zk_tdc_event*, uint64_t n) {
        ClientCalls::of(p).note("tdc" + std::to_string(n));
    };
    const zk_pipe_user_callbacks_params_t* record = &params;
    return zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
}

int open_buffered_data_callbacks(int handle, ClientCalls& client) {
    zk_pipe_buffered_data_callbacks_params_t params{};
    params.priv = &client;
    params.data = [](void* p, const zk_buffered_data* d) {
        ClientCalls::of(p).note("data" + std::to_string(d->data_len));
    };
    params.end_of_measures = [](void* p) {
        ClientCalls::of(p).note("end");
        return true;
    };
    params.data_field_selection = ZK_BUFFERED_CHANNEL;
    params.max_buffered_data_len = 1000;
    return zk_pipe_open2(handle, ZK_PIPE_BUFFERED_DATA_CALLBACKS, &params);
}

struct CloseCase {
    const char* name;
    int (*open)(int handle, ClientCalls& client);
    bool measure;
    // What the client has seen when the device is closed; the close adds
    // nothing.
    std::vector<std::string> calls;
};

} // namespace

// The simulated device's default word file: a start, two TDC hits, an end.
TEST(PipesAtClose, callback_pipes_get_no_call_from_closing_the_device) {
    const CloseCase cases[] = {
        {"user_callbacks_never_measured", open_user_callbacks, false, {}},
        {"user_callbacks_after_a_measurement", open_user_callbacks, true, {"start", "tdc2", "end"}},
        {"buffered_data_never_measured", open_buffered_data_callbacks, false, {}},
        {"buffered_data_after_a_measurement", open_buffered_data_callbacks, true, {"end", "data2"}},
    };
    ScratchCurrentDirectory scratch;
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceFiles files;
        const int handle = zk_tdc_init_inifile(files.ini().c_str());
        ASSERT_GE(handle, 0);
        ClientCalls client;
        ASSERT_GE(c.open(handle, client), 0);
        if (c.measure) {
            CompletionRecorder completion;
            ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
            ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
            ASSERT_TRUE(completion.wait_for(1));
            EXPECT_EQ(client.taken(), c.calls);
        }
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        EXPECT_EQ(client.taken(), c.calls);
    }
}

// The word file starts a measurement again and again and never ends one;
// the device is closed while it runs. The client takes only events, 128 at
// a time, and ends: the events still waiting in the pipe's batch go with
// the pipe, without a call, and no end comes.
TEST(PipesAtClose, events_waiting_in_a_callback_pipe_go_with_it_at_close_without_a_call) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    // A tick hands the list's events on to the pipe.
    files.write("sim.txt", "FFFFFFFC\n10000011\n20000012\nFFFFFFFA\n");
    const int handle = zk_tdc_init_inifile(files.ini().c_str());
    ASSERT_GE(handle, 0);
    ClientCalls client;
    zk_pipe_user_callbacks_params_t params{};
    params.priv = &client;
    params.end_of_measure = [](void* p) { ClientCalls::of(p).note("end"); };
    params.tdc_event = [](void* p, const zk_tdc_event*, uint64_t n) {
        ClientCalls::of(p).note("tdc" + std::to_string(n));
    };
    const zk_pipe_user_callbacks_params_t* record = &params;
    ASSERT_GE(zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record), 0);
    ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
    const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
    while (client.taken().size() < 3 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(zk_tdc_deinit2(handle), 0);
    const std::vector<std::string> calls = client.taken();
    ASSERT_GE(calls.size(), 3u);
    for (const std::string& call : calls) EXPECT_EQ(call, "tdc128");
}

// A reader waiting without limit in a histogram pipe returns -10 as soon as
// another thread begins to close the device, even while a client callback
// of another pipe holds up the delivery (its data-processing thread is not
// done before the callback returns).
TEST(PipesAtClose, a_reader_wakes_at_close_while_a_pipe_callback_holds_up_the_delivery) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    const int handle = zk_tdc_init_inifile(files.ini().c_str());
    ASSERT_GE(handle, 0);
    zk_pipe_tdc_histo_params_t histo{};
    histo.depth = ZK_DEPTH_U32;
    histo.channel = -1;
    histo.binning = 1;
    histo.size = 64;
    const int pipe = zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo);
    ASSERT_GE(pipe, 0);

    struct Gate {
        std::promise<void> entered;
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
    } gate;
    zk_pipe_user_callbacks_params_t params{};
    params.priv = &gate;
    params.start_of_measure = [](void* p) {
        auto& g = *static_cast<Gate*>(p);
        g.entered.set_value();
        g.opened.wait();
    };
    const zk_pipe_user_callbacks_params_t* record = &params;
    ASSERT_GE(zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record), 0);
    ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
    ASSERT_EQ(gate.entered.get_future().wait_for(kHangGuard), std::future_status::ready);

    auto reader = std::async(std::launch::async, [&] {
        void* buffer = nullptr;
        return zk_pipe_read2(handle, pipe, &buffer, 0xFFFFFFFFu);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the reader waits by now
    auto closer = std::async(std::launch::async, [&] { return zk_tdc_deinit2(handle); });
    const bool woken = reader.wait_for(kHangGuard) == std::future_status::ready;
    gate.open.set_value();
    EXPECT_TRUE(woken) << "the reader waited for the callback";
    EXPECT_EQ(reader.get(), -10);
    EXPECT_EQ(closer.get(), 0);
}
