// A client that starts again from its completion callback, or from a thread
// the callback wakes, as soon as zk_tdc_get_status2 reads idle there: the
// start is accepted, after an interrupted start as after one that ended by
// itself. Many rounds, since the client may ask at any moment the end
// leaves: while the interrupt's own call is still returning, for one. Every
// start completes exactly once, and nothing of it (a measurement's start or
// end, an event) reaches the client after its completion. End to end
// through the C interface on the simulated device.
//
// The waits only guard against hangs; the refusals seen are printed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "SimulatedDevice.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace start_from_completion {
namespace {

constexpr unsigned kLongMs = 600000;
constexpr auto kHangGuard = std::chrono::seconds(20);

// Sized for the sanitizer stages: a round of an interrupted start takes a
// few milliseconds there.
constexpr int kRounds = 150;

constexpr uint32_t kStartSign = 0xFFFFFFFCu;
constexpr uint32_t kEndSign = 0xFFFFFFF0u;

// One measurement of `hits` TDC hits on channels 0 to 3.
std::string measurement(uint32_t hits) {
    std::string text = word_text::word(kStartSign);
    for (uint32_t k = 0; k < hits; ++k) text += word_text::word(((k % 4) << 28) | (0x100 + k));
    return text + word_text::word(kEndSign);
}

// Hits of one measurement of a start that ends by itself.
constexpr uint32_t kHits = 8;
// Starts that are interrupted: far more iterations of a longer measurement
// than pass before the interrupt.
constexpr uint32_t kLongHits = 64;
constexpr unsigned kMany = 30000;

enum class Starter { Callback, WokenThread };

struct Case {
    const char* name;
    Starter starter;
    bool interrupted;
};

// What the client hears, checked as it comes: the starts it made and their
// completions, and the measurement callbacks of a user-callbacks pipe.
class Client {
public:
    Client(const Case& c, int handle, int rounds) : case_(c), handle_(handle), rounds_(rounds) {}

    zk_pipe_user_callbacks_params_t record() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.start_of_measure = [](void* s) { of(s).measurement_begins(); };
        p.end_of_measure = [](void* s) { of(s).measurement_ends(); };
        p.tdc_event = [](void* s, const zk_tdc_event*, uint64_t n) { of(s).events(n); };
        return p;
    }

    static void completion(void* s, int reason) { of(s).completed(reason); }

    // Makes the first start, on the calling thread.
    bool first_start() { return start_once(true) == 0; }

    // The thread the callback wakes in the woken-thread cases: each time,
    // reads the status and starts.
    void starter_thread() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return wakes_ > woken_ || quit_; });
                if (quit_) return;
                ++woken_;
            }
            start_once(status_reads_idle());
        }
    }
    void quit() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
    }

    // Waits until `count` starts have been accepted, or one was refused.
    bool wait_for_starts(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return tally_.accepted >= count || refusal_due_; });
    }
    bool wait_for_completions(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return completions_ >= count; });
    }
    // Whether a start was refused since the last look; the test then makes
    // it itself once the device reads idle, to go on with the rounds.
    bool take_refusal() {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool refused = refusal_due_;
        refusal_due_ = false;
        return refused;
    }
    bool start_after_refusal() {
        const auto limit = std::chrono::steady_clock::now() + kHangGuard;
        while (!status_reads_idle() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return start_once(true) == 0 && !take_refusal();
    }

    struct Tally {
        int asked = 0;
        int accepted = 0;
        // Refused although the status had just read idle.
        int refused_when_idle = 0;
        // Refused when the status did not read idle.
        int refused_when_busy = 0;
        // A completion's callback read the status as not idle.
        int busy_in_callback = 0;
        int completions = 0;
        int interrupted = 0;
        // A completion with no start of the client's outstanding.
        int completions_of_nothing = 0;
        // A measurement still open when its start completed.
        int left_open = 0;
        // Measurement callbacks or events outside a measurement of an
        // outstanding start: of a start after its completion, or of none.
        int outside = 0;
        // Ends that closed nothing, of starts interrupted before their
        // first measurement began.
        int lone_ends = 0;
        long measurements = 0;
        long events = 0;
    };
    Tally tally() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tally_;
    }

private:
    static Client& of(void* s) { return *static_cast<Client*>(s); }

    bool status_reads_idle() {
        int status = -1;
        return zk_tdc_get_status2(handle_, &status) == 0 && status == 1;
    }

    // 0 when the start was accepted.
    int start_once(bool idle_before) {
        {
            // Outstanding before the call: its first callbacks may come
            // before the call returns.
            std::lock_guard<std::mutex> lock(mutex_);
            outstanding_ = true;
            open_ = false;
            lone_end_ = false;
            measurements_in_start_ = 0;
        }
        const int result = zk_tdc_start_measure2(handle_, kLongMs);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++tally_.asked;
            if (result == 0)
                ++tally_.accepted;
            else {
                outstanding_ = false;
                refusal_due_ = true;
                ++(idle_before ? tally_.refused_when_idle : tally_.refused_when_busy);
            }
        }
        changed_.notify_all();
        return result;
    }

    void completed(int reason) {
        // A transport module's acquisition-end notice ends nothing.
        if (reason == ZK_REASON_ACQUISITION_FINISHED) return;
        bool again = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!outstanding_) ++tally_.completions_of_nothing;
            if (open_) ++tally_.left_open;
            if (reason == ZK_REASON_USER_INTERRUPT) ++tally_.interrupted;
            outstanding_ = false;
            open_ = false;
            ++completions_;
            ++tally_.completions;
            again = completions_ < rounds_;
        }
        changed_.notify_all();
        if (!again) return;
        const bool idle = status_reads_idle();
        if (!idle) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++tally_.busy_in_callback;
        }
        if (case_.starter == Starter::Callback) {
            start_once(idle);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++wakes_;
        }
        wake_.notify_all();
    }

    void measurement_begins() {
        std::lock_guard<std::mutex> lock(mutex_);
        // After an end that closed nothing: that end came from the start
        // before, after its completion.
        if (!outstanding_ || open_ || lone_end_) {
            ++tally_.outside;
            return;
        }
        open_ = true;
        ++measurements_in_start_;
        ++tally_.measurements;
    }
    void measurement_ends() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (outstanding_ && !open_ && measurements_in_start_ == 0) {
            // A start interrupted before its first measurement began may
            // report an end that closes nothing; it is the start's own as
            // long as no measurement follows it.
            lone_end_ = true;
            ++tally_.lone_ends;
            return;
        }
        if (!outstanding_ || !open_) {
            ++tally_.outside;
            return;
        }
        open_ = false;
    }
    void events(uint64_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!outstanding_ || !open_)
            tally_.outside += static_cast<int>(count);
        else
            tally_.events += static_cast<long>(count);
    }

    const Case case_;
    const int handle_;
    const int rounds_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable wake_;
    Tally tally_;
    int completions_ = 0;
    bool refusal_due_ = false;
    // A start of the client's is accepted or being made and not completed.
    bool outstanding_ = false;
    bool open_ = false;
    int measurements_in_start_ = 0;
    bool lone_end_ = false;
    int wakes_ = 0;
    int woken_ = 0;
    bool quit_ = false;
};

void run(const Case& c) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", measurement(c.interrupted ? kLongHits : kHits));
    const int handle = zk_tdc_init_inifile(files.ini("Log1Level=ERROR\ndpType=0\n").c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(zk_tdc_set_iteration_number2(handle, c.interrupted ? kMany : 1), 1);
    Client client(c, handle, kRounds);
    const zk_pipe_user_callbacks_params_t params = client.record();
    const zk_pipe_user_callbacks_params_t* record = &params;
    const int pipe = zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
    EXPECT_GE(pipe, 0);
    EXPECT_EQ(zk_tdc_set_complete_callback2(handle, &client, Client::completion), 0);

    std::thread starter;
    if (c.starter == Starter::WokenThread) starter = std::thread([&] { client.starter_thread(); });

    bool hung = !client.first_start();
    for (int round = 0; round < kRounds && !hung; ++round) {
        if (!client.wait_for_starts(round + 1)) {
            hung = true;
            break;
        }
        if (client.take_refusal() && !client.start_after_refusal()) {
            hung = true;
            break;
        }
        if (c.interrupted) {
            // Interrupted at once, before any data, or a little later.
            if (round % 3 != 0) std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
            // Refused only when the start ended by itself first.
            const int result = zk_tdc_interrupt2(handle);
            EXPECT_TRUE(result == 0 || result == -11) << result;
        }
        if (!client.wait_for_completions(round + 1)) hung = true;
    }
    EXPECT_FALSE(hung) << "a start or its completion did not come";
    if (hung) zk_tdc_interrupt2(handle);

    client.quit();
    if (starter.joinable()) starter.join();
    if (pipe >= 0) {
        EXPECT_EQ(zk_pipe_close2(handle, pipe), 0);
    }
    EXPECT_EQ(zk_tdc_deinit2(handle), 0);

    const Client::Tally t = client.tally();
    std::printf(
        "[ rounds   ] %s: %d starts asked, %d refused although idle (%.1f %%), %d refused while busy, "
        "%d interrupted, %d ends that closed nothing\n",
        c.name, t.asked, t.refused_when_idle, 100.0 * t.refused_when_idle / (t.asked ? t.asked : 1),
        t.refused_when_busy, t.interrupted, t.lone_ends);
    EXPECT_EQ(t.refused_when_idle, 0) << "starts refused although the status read idle";
    EXPECT_EQ(t.busy_in_callback, 0) << "completions whose callback read the device busy";
    EXPECT_EQ(t.refused_when_busy, 0) << "starts refused after the status read busy";
    EXPECT_EQ(t.completions, t.accepted) << "completions of the accepted starts";
    EXPECT_EQ(t.completions_of_nothing, 0) << "completions of no outstanding start";
    EXPECT_EQ(t.left_open, 0) << "measurements still open at their start's completion";
    EXPECT_EQ(t.outside, 0) << "callbacks outside a measurement of a running start";
    if (c.interrupted) {
        // Nearly every start is interrupted; one may end by itself first.
        EXPECT_GT(t.interrupted, kRounds / 2);
    } else {
        // Each start is one measurement of the file, once.
        EXPECT_EQ(t.interrupted, 0);
        EXPECT_EQ(t.measurements, t.accepted);
        EXPECT_EQ(t.events, static_cast<long>(kHits) * t.accepted);
    }
}

} // namespace

TEST(StartFromCompletion, a_start_made_once_the_status_reads_idle_is_accepted_and_completes_once) {
    const Case cases[] = {
        {"interrupted, the callback starts", Starter::Callback, true},
        {"interrupted, a thread the callback wakes starts", Starter::WokenThread, true},
        {"ended by itself, the callback starts", Starter::Callback, false},
        {"ended by itself, a thread the callback wakes starts", Starter::WokenThread, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

} // namespace start_from_completion
