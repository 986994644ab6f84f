#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log1.h"
#include "core/errors.h"
#include "device/threads/CallbackThread.h"
#include "device/threads/ControlThread.h"
#include "device/threads/FpgaReader.h"
#include "device/sim/GpxDummy.h"
#include "core/pipes/Pipe3.h"
#include "device/fpga/iFpgaErrorAcceptor.h"
#include "device/FakeFpga.h"
#include "vocabulary/shared/StartLedger.h"

namespace {

// Only a guard against hangs; no test measures time.
constexpr auto kHangGuard = std::chrono::seconds(20);

// A door a thread can be held at until the test opens it; tells the test
// when someone arrived.
class Gate {
public:
    explicit Gate(bool closed = false) : closed_(closed) {}

    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = false;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !closed_; });
    }
    bool wait_for_arrivals(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return arrivals_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_;
    int arrivals_ = 0;
};

// The client's completion callback: what arrived and on which thread.
class CompletionRecorder {
public:
    void record(int code) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            codes_.push_back(code);
            threads_.push_back(std::this_thread::get_id());
        }
        arrived_.notify_all();
    }
    bool wait_for_count(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, kHangGuard, [&] { return codes_.size() >= count; });
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return codes_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<int> codes_;
    std::vector<std::thread::id> threads_;
};

// The reader as the control thread sees it: logs the commands and answers
// stop requests with a settable started-measurement count. Starts and stop
// requests can be held at a gate, as a reader busy with a block would. The
// order log also holds the codes pushed to the callback thread, in the order
// the control thread pushed them among its commands to the reader.
class FakeReader : public device::iFpgaReaderCommands {
public:
    void start_measure(int ms) override {
        note("start " + std::to_string(ms));
        start_gate.pass();
    }
    void send_idle() override { note("idle"); }
    int stop_requested() override {
        note("stop");
        stop_gate.pass();
        return started.load();
    }
    void terminate() override { note("terminate"); }

    void note_push(int code) {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back("push " + std::to_string(code));
    }

    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }
    std::thread::id caller() {
        std::lock_guard<std::mutex> lock(mutex_);
        return caller_;
    }

    std::atomic<int> started{1};
    Gate start_gate;
    Gate stop_gate;

private:
    void note(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(entry);
        order_.push_back(entry);
        caller_ = std::this_thread::get_id();
    }

    std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<std::string> order_;
    std::thread::id caller_;
};

// Hands the codes on to the callback thread and notes in the reader's order
// log when each was pushed.
class OrderedCallbacks : public device::iCbfCaller {
public:
    OrderedCallbacks(device::iCbfCaller& target, FakeReader& reader) : target_(target), reader_(reader) {}
    void push(int code) override {
        reader_.note_push(code);
        target_.push(code);
    }

private:
    device::iCbfCaller& target_;
    FakeReader& reader_;
};

// The data processing's side of a stop whose end does not come: counts the
// control thread's requests to end the start where the processing stands.
class EndRequests {
public:
    void request() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        requested_.notify_all();
        if (raises) throw error::Default("ledger gone");
    }
    bool wait_for_count(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return requested_.wait_for(lock, kHangGuard, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    std::atomic<bool> raises{false};

private:
    std::mutex mutex_;
    std::condition_variable requested_;
    int count_ = 0;
};

int not_ready_code(const std::function<void()>& call, std::string* message) {
    try {
        call();
    } catch (const Exception& e) {
        *message = e.what();
        return e.code();
    }
    return 0;
}

// Where two long logs part: the index and the entries from there on, or ""
// when they are equal.
std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    if (i == got.size() && i == expected.size()) return "";
    const auto tail = [i](const std::vector<std::string>& log) {
        std::string text;
        for (size_t k = i; k < log.size() && k < i + 6; ++k) text += log[k] + ", ";
        return text;
    };
    return "at " + std::to_string(i) + " got [" + tail(got) + "] expected [" + tail(expected) + "]";
}

// What end_of_measure answered for each end, in order: true for a start's
// last.
using Lasts = std::vector<bool>;

class ControlThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        callbacks.set_callback([this](int code) { completions.record(code); });
        callbacks.start_thread();
        control = std::make_unique<device::ControlThread>(reader, ordered, [this] { end_requests.request(); });
        control->start_thread();
    }

    // Data-stream ends as the data processing reports them.
    Lasts end_measurement(int ends = 1) {
        Lasts lasts;
        for (int i = 0; i < ends; ++i) lasts.push_back(control->end_of_measure());
        return lasts;
    }

    // What the control thread told the reader, once it has handled every
    // command posted so far (the reason reaches the client before the
    // reader is sent idle).
    std::vector<std::string> reader_log_at_end() {
        control->terminate();
        control->join();
        return reader->log();
    }

    CompletionRecorder completions;
    device::CbfThread callbacks;
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
    OrderedCallbacks ordered{callbacks, *reader};
    EndRequests end_requests;
    std::unique_ptr<device::ControlThread> control;
};

const Lasts kLast{true};

TEST_F(ControlThreadTest, one_end_completes_a_single_iteration_on_the_callback_thread) {
    EXPECT_EQ(control->start_measure(25), 0);
    EXPECT_TRUE(control->is_busy());
    EXPECT_EQ(end_measurement(), kLast);

    ASSERT_TRUE(completions.wait_for_count(1));
    EXPECT_EQ(completions.codes(), (std::vector<int>{1}));
    EXPECT_FALSE(control->is_busy());
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 25", "idle"}));
    EXPECT_EQ(end_requests.count(), 0);

    // Neither the client's thread nor the control thread runs client code.
    const auto callback_thread = completions.threads().front();
    EXPECT_NE(callback_thread, std::this_thread::get_id());
    EXPECT_NE(callback_thread, reader->caller());
}

TEST_F(ControlThreadTest, final_reason_follows_the_strongest_stop_and_resets_after_each_measurement) {
    using Stop = int;
    const Stop user = device::ControlThread::kStopByUser;
    const Stop full = device::ControlThread::kStopBufferFull;
    struct Case {
        const char* name;
        std::vector<Stop> stops;
        int reason;
    };
    const Case cases[] = {
        {"no stop", {}, 1},
        {"user interrupt", {user}, 2},
        {"buffer full", {full}, 3},
        {"user interrupt, then buffer full", {user, full}, 3},
        {"buffer full, then user interrupt", {full, user}, 3},
        {"unknown reason counts as user interrupt", {7}, 2},
    };

    std::vector<int> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(control->start_measure(10), 0);
        for (Stop stop : c.stops) control->stop(stop);
        EXPECT_EQ(end_measurement(), kLast);
        expected.push_back(c.reason);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        // The next measurement ends normally unless it is stopped.
        ASSERT_EQ(control->start_measure(10), 0);
        EXPECT_EQ(end_measurement(), kLast);
        expected.push_back(1);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        EXPECT_EQ(completions.codes(), expected);
    }
}

TEST_F(ControlThreadTest, counts_the_iterations_of_one_start) {
    control->set_iterations(3);
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(end_measurement(2), (Lasts{false, false}));
    // Still running after two of three ends: the interrupt is accepted and
    // decides the reason of the third end.
    reader->started = 3;
    control->stop(device::ControlThread::kStopByUser);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(1));

    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(end_measurement(3), (Lasts{false, false, true}));
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{2, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle"}));
}

TEST_F(ControlThreadTest, an_end_sign_outside_a_measurement_changes_nothing) {
    EXPECT_EQ(end_measurement(), (Lasts{false})); // before any start
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(1));
    EXPECT_EQ(end_measurement(2), (Lasts{false, false})); // after it ended
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(2));

    EXPECT_EQ(completions.codes(), (std::vector<int>{1, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "idle", "start 10", "idle"}));
}

TEST_F(ControlThreadTest, module_acquisition_ends_report_4_and_the_data_stream_ends_close_the_measurement) {
    control->set_iterations(3);
    ASSERT_EQ(control->start_measure(10), 0);
    for (int i = 0; i < 3; ++i) control->acquisition_finished();
    ASSERT_TRUE(completions.wait_for_count(3));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4}));
    // Every acquisition ended, but their data is still on its way.
    EXPECT_TRUE(control->is_busy());

    EXPECT_EQ(end_measurement(3), (Lasts{false, false, true}));
    ASSERT_TRUE(completions.wait_for_count(4));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4, 1}));
    EXPECT_FALSE(control->is_busy());
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "idle"}));
}

TEST_F(ControlThreadTest, a_stop_after_every_started_acquisition_ended_reports_4_at_once_and_its_reason_at_the_end) {
    control->set_iterations(3);
    ASSERT_EQ(control->start_measure(10), 0);
    control->acquisition_finished();
    control->acquisition_finished();
    ASSERT_TRUE(completions.wait_for_count(2));

    reader->started = 2; // the interrupt keeps the third from starting
    testing::internal::CaptureStdout();
    control->stop(device::ControlThread::kStopByUser);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("-----======  CATCHED!  ======-----"), std::string::npos);
    ASSERT_TRUE(completions.wait_for_count(3));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4}));

    EXPECT_EQ(end_measurement(3), (Lasts{false, false, true}));
    ASSERT_TRUE(completions.wait_for_count(4));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4, 2}));
    EXPECT_FALSE(control->is_busy());
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle"}));
    EXPECT_EQ(end_requests.count(), 0);
}

TEST_F(ControlThreadTest, start_while_running_and_stop_while_idle_are_refused_with_not_ready) {
    std::string message;
    // Idle: neither stop is posted.
    EXPECT_EQ(not_ready_code([&] { control->stop(device::ControlThread::kStopByUser); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[173]: Not ready");
    EXPECT_EQ(not_ready_code([&] { control->stop(device::ControlThread::kStopBufferFull); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[173]: Not ready");

    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(not_ready_code([&] { control->start_measure(20); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[150]: Not ready");
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(1));

    // Idle again after the measurement.
    EXPECT_EQ(not_ready_code([&] { control->stop(device::ControlThread::kStopByUser); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[173]: Not ready");

    ASSERT_EQ(control->start_measure(30), 0);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(2));
    // The refused calls reached the reader neither as a start nor as a stop.
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "idle", "start 30", "idle"}));
    EXPECT_EQ(completions.codes(), (std::vector<int>{1, 1}));
}

TEST_F(ControlThreadTest, buffer_full_stop_returns_before_the_reader_answers) {
    // A reader that cannot answer until the data processing has drained
    // the byte pipe: the processing thread signalling the full buffer must
    // not wait for it.
    ASSERT_EQ(control->start_measure(10), 0);
    reader->stop_gate.close();

    auto first = std::async(std::launch::async, [&] { control->stop(device::ControlThread::kStopBufferFull); });
    const bool first_returned = first.wait_for(kHangGuard) == std::future_status::ready;
    ASSERT_TRUE(reader->stop_gate.wait_for_arrivals(1));
    // While the control thread waits for the reader, the processing can
    // signal again without blocking, and its end is decided at once.
    auto second = std::async(std::launch::async, [&] { control->stop(device::ControlThread::kStopBufferFull); });
    const bool second_returned = second.wait_for(kHangGuard) == std::future_status::ready;
    EXPECT_EQ(end_measurement(), kLast);
    reader->stop_gate.open();

    EXPECT_TRUE(first_returned);
    EXPECT_TRUE(second_returned);
    first.get();
    second.get();
    ASSERT_TRUE(completions.wait_for_count(1));
    EXPECT_EQ(completions.codes(), (std::vector<int>{3}));
}

TEST_F(ControlThreadTest, a_stop_after_the_last_end_is_refused_and_does_not_reach_into_the_next_measurement) {
    // Hold the control thread inside the start: the last end is decided
    // while its reason waits in the queue behind the start.
    reader->start_gate.close();
    auto start = std::async(std::launch::async, [&] { return control->start_measure(10); });
    ASSERT_TRUE(reader->start_gate.wait_for_arrivals(1));
    EXPECT_EQ(end_measurement(), kLast);
    std::string message;
    EXPECT_EQ(not_ready_code([&] { control->stop(device::ControlThread::kStopBufferFull); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[173]: Not ready");
    reader->start_gate.open();
    EXPECT_EQ(start.get(), 0);
    ASSERT_TRUE(completions.wait_for_count(1));

    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{1, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "idle", "start 10", "idle"}));
}

// A stop handled after the processing decided the start's last end, but
// before that end's reason was pushed, still names the reason.
TEST_F(ControlThreadTest, a_stop_posted_before_the_last_end_names_the_reason_of_that_end) {
    {
        SCOPED_TRACE("stop handled after the end was decided");
        // The buffer-full stop queues behind the start the thread is held in;
        // the end is decided before the thread gets to the stop.
        reader->start_gate.close();
        auto start = std::async(std::launch::async, [&] { return control->start_measure(10); });
        ASSERT_TRUE(reader->start_gate.wait_for_arrivals(1));
        control->stop(device::ControlThread::kStopBufferFull);
        EXPECT_EQ(end_measurement(), kLast);
        reader->start_gate.open();
        EXPECT_EQ(start.get(), 0);
        ASSERT_TRUE(completions.wait_for_count(1));
        EXPECT_EQ(completions.codes(), (std::vector<int>{3}));
    }
    {
        SCOPED_TRACE("end decided while the reader answers the stop");
        ASSERT_EQ(control->start_measure(10), 0);
        reader->stop_gate.close();
        auto stop = std::async(std::launch::async, [&] { control->stop(device::ControlThread::kStopByUser); });
        ASSERT_TRUE(reader->stop_gate.wait_for_arrivals(1));
        EXPECT_EQ(end_measurement(), kLast);
        reader->stop_gate.open();
        ASSERT_EQ(stop.wait_for(kHangGuard), std::future_status::ready);
        stop.get();
        ASSERT_TRUE(completions.wait_for_count(2));
        EXPECT_EQ(completions.codes(), (std::vector<int>{3, 2}));
    }
    // Neither stop reaches into the next start.
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(3));
    EXPECT_EQ(completions.codes(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(reader_log_at_end(),
              (std::vector<std::string>{"start 10", "idle", "start 10", "stop", "idle", "start 10", "idle"}));
    EXPECT_EQ(end_requests.count(), 0);
}

// A client that starts again as soon as the device reads idle after the
// processing's last end: the end's reason is pushed and the reader sent idle
// before the reader hears of the new start, and the new start waits for its
// own iterations. Many rounds, since the client may see the device idle at
// any moment the processing's end leaves it.
TEST_F(ControlThreadTest, a_start_made_once_the_device_reads_idle_follows_the_last_reason_and_has_its_own_ends) {
    struct Case {
        const char* name;
        // The transport module reports each acquisition's end, so the last
        // end is one the control thread holds pending.
        bool module_ends;
        // The processing ends each start where it stands instead of
        // reporting the stream's ends.
        bool without_end;
    };
    const Case cases[] = {
        {"the stream's ends counted", false, false},
        {"the ends pending after the module's acquisition ends", true, false},
        {"ended where the processing stood, the ends still pending", true, true},
    };
    constexpr int kRounds = 1000;
    constexpr int kIterations = 2;

    std::vector<std::string> expected_order;
    std::vector<int> expected_codes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control->set_iterations(1);
        ASSERT_EQ(control->start_measure(10), 0);
        expected_order.push_back("start 10");

        std::atomic<int> client_starts{0};
        std::atomic<bool> client_failed{false};
        std::thread client([&] {
            for (int round = 0; round < kRounds; ++round) {
                const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
                unsigned spins = 0;
                while (control->is_busy()) {
                    if (++spins % 4096 == 0 && std::chrono::steady_clock::now() > deadline) {
                        client_failed = true;
                        return;
                    }
                }
                control->set_iterations(kIterations);
                std::string message;
                if (not_ready_code([&] { control->start_measure(20); }, &message) != 0) {
                    client_failed = true;
                    return;
                }
                ++client_starts;
            }
        });

        // The processing: ends each start the client made, the first one
        // included.
        int ended = 0;
        std::vector<Lasts> lasts;
        for (int start = 0; start <= kRounds && !client_failed; ++start) {
            const int iterations = start == 0 ? 1 : kIterations;
            const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
            while (client_starts < start && !client_failed && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (client_starts < start) break;
            if (c.module_ends) {
                for (int i = 0; i < iterations; ++i) {
                    control->acquisition_finished();
                    expected_codes.push_back(4);
                    expected_order.push_back("push 4");
                }
                // Each acquisition end is handled before the stream's ends.
                if (!completions.wait_for_count(expected_codes.size())) break;
            }
            if (c.without_end)
                control->start_ended_without_end();
            else
                lasts.push_back(end_measurement(iterations));
            ++ended;
            expected_codes.push_back(1);
            expected_order.insert(expected_order.end(), {"push 1", "idle"});
            if (start < kRounds) expected_order.push_back("start 20");
        }
        client.join();
        ASSERT_FALSE(client_failed);
        ASSERT_EQ(ended, kRounds + 1);
        if (!c.without_end) {
            EXPECT_EQ(lasts.front(), kLast);
            for (size_t i = 1; i < lasts.size(); ++i) ASSERT_EQ(lasts[i], (Lasts{false, true})) << "start " << i;
        }
        ASSERT_TRUE(completions.wait_for_count(expected_codes.size()));
        EXPECT_EQ(completions.codes(), expected_codes);
        EXPECT_FALSE(control->is_busy());
        // The last start's idle follows its reason; wait for it.
        for (int i = 0; i < 20000 && reader->order().size() < expected_order.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(first_difference(reader->order(), expected_order), "");
    }
}

// Whether a start is accepted is what is_busy (the device's status) says,
// whatever calls of other clients are still returning. Waits until a start
// made on another thread has been accepted: from then on the device reads
// busy, although the control thread has not handed it to the reader yet.
bool becomes_busy(const device::ControlThread& control) {
    const auto limit = std::chrono::steady_clock::now() + kHangGuard;
    while (!control.is_busy()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Opens a gate on every way out of a test, before the calls held at it are
// waited for.
struct OpenOnExit {
    explicit OpenOnExit(Gate& gate) : gate(gate) {}
    ~OpenOnExit() { gate.open(); }
    OpenOnExit(const OpenOnExit&) = delete;
    OpenOnExit& operator=(const OpenOnExit&) = delete;
    Gate& gate;
};

std::future<int> start_elsewhere(device::ControlThread& control, int ms) {
    return std::async(std::launch::async, [&control, ms] {
        std::string message;
        return not_ready_code([&] { control.start_measure(ms); }, &message);
    });
}

TEST_F(ControlThreadTest,
       a_start_while_an_interrupt_is_still_returning_is_accepted_and_the_interrupt_keeps_to_its_start) {
    ASSERT_EQ(control->start_measure(10), 0);
    // The interrupt waits in the reader while the processing decides the
    // start's last end: the device reads idle before the interrupt returns.
    reader->stop_gate.close();
    auto stop = std::async(std::launch::async, [&] { control->stop(device::ControlThread::kStopByUser); });
    OpenOnExit open_stop(reader->stop_gate);
    ASSERT_TRUE(reader->stop_gate.wait_for_arrivals(1));
    EXPECT_EQ(end_measurement(), kLast);
    EXPECT_FALSE(control->is_busy());

    auto start = start_elsewhere(*control, 20);
    ASSERT_TRUE(becomes_busy(*control));
    std::string message;
    EXPECT_EQ(not_ready_code([&] { control->start_measure(30); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[150]: Not ready");

    reader->stop_gate.open();
    ASSERT_EQ(stop.wait_for(kHangGuard), std::future_status::ready);
    stop.get();
    ASSERT_EQ(start.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(start.get(), 0);
    EXPECT_TRUE(control->is_busy());
    // The interrupt named the reason of the start it was made for; the new
    // start runs on until its own end.
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{2, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 20", "idle"}));
}

TEST_F(ControlThreadTest, an_interrupt_of_a_start_not_yet_handed_to_the_reader_stops_that_start) {
    ASSERT_EQ(control->start_measure(10), 0);
    // The control thread waits in the reader for a buffer-full stop while
    // the start's last end is decided and a new start is accepted behind it.
    reader->stop_gate.close();
    control->stop(device::ControlThread::kStopBufferFull);
    std::future<int> start;
    std::future<void> stop;
    OpenOnExit open_stop(reader->stop_gate);
    ASSERT_TRUE(reader->stop_gate.wait_for_arrivals(1));
    EXPECT_EQ(end_measurement(), kLast);
    start = start_elsewhere(*control, 20);
    ASSERT_TRUE(becomes_busy(*control));

    // The device reads busy: the interrupt is taken, and reaches the new
    // start once it runs.
    stop = std::async(std::launch::async, [&] { control->stop(device::ControlThread::kStopByUser); });
    // Time for the interrupt to queue behind the start; taken later, it
    // would stop the running start just the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader->stop_gate.open();
    ASSERT_EQ(start.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(start.get(), 0);
    ASSERT_EQ(stop.wait_for(kHangGuard), std::future_status::ready);
    stop.get();
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{3, 2}));
    EXPECT_EQ(reader_log_at_end(),
              (std::vector<std::string>{"start 10", "stop", "idle", "start 20", "stop", "idle"}));
}

// A stop whose end the stream does not bring: about a second after the stop
// the control thread asks the processing, once, to end the start where it
// stands; the start is over only when the processing reports it.
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Longer than the second the end is given, with room for the looks after it.
constexpr milliseconds kPastTheEndsTime{1400};

TEST_F(ControlThreadTest, a_stop_without_an_end_asks_once_for_the_processing_to_end_the_start_and_waits_for_it) {
    struct Case {
        const char* name;
        int stop;
        int reason;
        // How the processing reports the start it ended: with a last end of
        // the stream (a measurement it had open), or without one.
        bool with_an_end;
    };
    const Case cases[] = {
        {"user interrupt, the processing hands over its open measurement", device::ControlThread::kStopByUser, 2,
         true},
        {"buffer full, nothing open", device::ControlThread::kStopBufferFull, 3, false},
    };
    std::vector<int> expected;
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(control->start_measure(10), 0);
        const auto stopped = steady_clock::now();
        control->stop(c.stop);
        ++requests;
        ASSERT_TRUE(end_requests.wait_for_count(requests));
        // Not before about a second has passed.
        EXPECT_GE(steady_clock::now() - stopped, milliseconds(900));

        // Asked once; the start stays open until the processing reports.
        std::this_thread::sleep_for(kPastTheEndsTime);
        EXPECT_EQ(end_requests.count(), requests);
        EXPECT_TRUE(control->is_busy());
        EXPECT_EQ(completions.codes(), expected);

        if (c.with_an_end)
            EXPECT_EQ(end_measurement(), kLast);
        else
            control->start_ended_without_end();
        expected.push_back(c.reason);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        EXPECT_EQ(completions.codes(), expected);
        EXPECT_FALSE(control->is_busy());

        // An end that comes late finds nothing to end; the next start is
        // accepted and waits for its own end.
        EXPECT_EQ(end_measurement(), (Lasts{false}));
        ASSERT_EQ(control->start_measure(10), 0);
        EXPECT_TRUE(control->is_busy());
        EXPECT_EQ(end_measurement(), kLast);
        expected.push_back(1);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        EXPECT_EQ(completions.codes(), expected);
    }
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle",
                                                             "start 10", "stop", "idle", "start 10", "idle"}));
    EXPECT_EQ(end_requests.count(), requests);
}

TEST_F(ControlThreadTest, a_report_without_an_end_while_no_start_runs_changes_nothing) {
    control->start_ended_without_end(); // before any start
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(1));
    control->start_ended_without_end(); // after it ended
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_TRUE(control->is_busy());
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{1, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "idle", "start 10", "idle"}));
}

TEST_F(ControlThreadTest, starts_that_end_by_themselves_never_ask_the_processing_to_end_them) {
    // Stopped, and the end comes in time: it alone ends the measurement.
    ASSERT_EQ(control->start_measure(10), 0);
    control->stop(device::ControlThread::kStopByUser);
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(1));
    std::this_thread::sleep_for(kPastTheEndsTime);
    EXPECT_EQ(completions.codes(), (std::vector<int>{2}));

    // Not stopped: it runs for as long as its end takes.
    ASSERT_EQ(control->start_measure(10), 0);
    std::this_thread::sleep_for(kPastTheEndsTime);
    EXPECT_TRUE(control->is_busy());
    EXPECT_EQ(completions.codes(), (std::vector<int>{2}));
    EXPECT_EQ(end_measurement(), kLast);
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{2, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle"}));
    EXPECT_EQ(end_requests.count(), 0);
}

TEST_F(ControlThreadTest, data_stream_ends_that_never_come_after_the_modules_ends_are_dropped) {
    // The stop finds every started acquisition ended by the module and only
    // their data-stream ends due; they never come, and the processing ends
    // the start where it stands.
    control->set_iterations(3);
    ASSERT_EQ(control->start_measure(10), 0);
    control->acquisition_finished();
    control->acquisition_finished();
    ASSERT_TRUE(completions.wait_for_count(2));
    reader->started = 2;
    testing::internal::CaptureStdout();
    control->stop(device::ControlThread::kStopByUser);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(completions.wait_for_count(3));
    EXPECT_TRUE(control->is_busy());
    ASSERT_TRUE(end_requests.wait_for_count(1));
    control->start_ended_without_end();
    ASSERT_TRUE(completions.wait_for_count(4));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4, 2}));
    EXPECT_FALSE(control->is_busy());

    // Ends arriving now are not taken for the next measurement's.
    EXPECT_EQ(end_measurement(3), (Lasts{false, false, false}));
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_TRUE(control->is_busy());
    EXPECT_EQ(end_measurement(3), (Lasts{false, false, true}));
    ASSERT_TRUE(completions.wait_for_count(5));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4, 2, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle"}));
    EXPECT_EQ(end_requests.count(), 1);
}

// The log level is fixed by its first use in a process: the child sets it.
[[noreturn]] void ask_for_an_end_that_raises_and_exit() {
    log1_levels(Log1::kError);
    bool ended = false;
    {
        CompletionRecorder completions;
        device::CbfThread callbacks;
        callbacks.set_callback([&](int code) { completions.record(code); });
        callbacks.start_thread();
        EndRequests requests;
        requests.raises = true;
        device::ControlThread control(std::make_shared<FakeReader>(), callbacks, [&] { requests.request(); });
        control.start_thread();
        control.start_measure(10);
        std::fputs("<<stop>>", stderr);
        control.stop(device::ControlThread::kStopByUser);
        const bool asked = requests.wait_for_count(1);
        // The thread goes on: the processing's report still completes the
        // start, and the next start runs.
        control.start_ended_without_end();
        const bool completed = completions.wait_for_count(1);
        const bool restarted = control.start_measure(10) == 0 && control.end_of_measure();
        ended = asked && completed && restarted && completions.wait_for_count(2) &&
                completions.codes() == std::vector<int>{2, 1};
        control.terminate();
        control.join();
        std::fputs("<<end>>", stderr);
        callbacks.stop();
        callbacks.join();
    }
    std::exit(ended ? 0 : 3);
}

TEST(ControlThreadLog, an_end_request_is_logged_and_one_that_raises_logs_its_error_and_the_thread_goes_on) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ask_for_an_end_that_raises_and_exit(), ::testing::ExitedWithCode(0),
                ::testing::HasSubstr("<<stop>>(EE): ControlThread: no end came within a second of the stop; the data "
                                     "processing ends the start where it stands\n(EE): ControlThread: ledger "
                                     "gone\n<<end>>"));
}

TEST_F(ControlThreadTest, terminate_ends_the_thread_while_a_measurement_runs) {
    ASSERT_EQ(control->start_measure(10), 0);
    control->terminate();
    control->join();
    std::string message;
    EXPECT_EQ(not_ready_code([&] { control->stop(device::ControlThread::kStopByUser); }, &message), -11);
    control.reset();
    EXPECT_TRUE(completions.codes().empty());
}

// The callback thread alone.
TEST(CbfThread, delivers_codes_in_order_on_its_own_thread_and_survives_a_failing_callback) {
    CompletionRecorder completions;
    device::CbfThread callbacks;
    callbacks.set_callback([&](int code) {
        completions.record(code);
        if (code == 4) throw error::Default("client failure");
    });
    callbacks.start_thread();
    for (int code : {1, 4, 2, 3, -90}) callbacks.push(code);

    ASSERT_TRUE(completions.wait_for_count(5));
    EXPECT_EQ(completions.codes(), (std::vector<int>{1, 4, 2, 3, -90}));
    for (const auto& id : completions.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(CbfThread, stop_drops_the_codes_still_queued) {
    CompletionRecorder completions;
    Gate in_callback(true);
    device::CbfThread callbacks;
    callbacks.set_callback([&](int code) {
        completions.record(code);
        in_callback.pass();
    });
    callbacks.start_thread();
    callbacks.push(1);
    ASSERT_TRUE(in_callback.wait_for_arrivals(1));
    callbacks.push(2);
    callbacks.push(3);
    callbacks.stop();
    in_callback.open();
    callbacks.join();
    EXPECT_EQ(completions.codes(), (std::vector<int>{1}));
}

// With the real FPGA reader.
class RecordingErrorAcceptor : public device::iFpgaErrorAcceptor {
public:
    int fpga_error(int code) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            code_ = code;
        }
        reported_.notify_all();
        return 0;
    }
    int wait_for_report() {
        std::unique_lock<std::mutex> lock(mutex_);
        reported_.wait_for(lock, kHangGuard, [this] { return code_ != 0; });
        return code_;
    }

private:
    std::mutex mutex_;
    std::condition_variable reported_;
    int code_ = 0;
};

class ControlWithReaderTest : public ::testing::Test {
protected:
    void start_threads() {
        reader = std::make_shared<device::FpgaReader>(
            fpga, gpx, pipe, [](int) {}, errors, &ledger);
        reader->start_thread();
        callbacks.set_callback([this](int code) { completions.record(code); });
        callbacks.start_thread();
        control = std::make_unique<device::ControlThread>(reader, callbacks, [this] { ledger.request_end(); });
        control->start_thread();
    }

    std::shared_ptr<FakeFpga> fpga = std::make_shared<FakeFpga>();
    device::CGPX_Dummy gpx{0, ""};
    Pipe3 pipe{2048};
    vocabulary::StartLedger ledger;
    RecordingErrorAcceptor errors;
    CompletionRecorder completions;
    std::shared_ptr<device::FpgaReader> reader;
    device::CbfThread callbacks;
    std::unique_ptr<device::ControlThread> control;
};

TEST_F(ControlWithReaderTest, interrupt_after_the_connection_is_lost_returns) {
    Gate read(true);
    fpga->read_script = [&](void*, int) {
        read.pass();
        return -5;
    };
    start_threads();
    ASSERT_EQ(control->start_measure(10), 0);
    ASSERT_TRUE(read.wait_for_arrivals(1));

    // Interrupt while the read that will fail is under way, and again once
    // the reader thread has ended.
    auto during = std::async(std::launch::async, [&] { control->stop(device::ControlThread::kStopByUser); });
    read.open();
    EXPECT_EQ(errors.wait_for_report(), -5);
    ASSERT_EQ(during.wait_for(kHangGuard), std::future_status::ready);
    during.get();

    auto after = std::async(std::launch::async, [&] { control->stop(device::ControlThread::kStopByUser); });
    ASSERT_EQ(after.wait_for(kHangGuard), std::future_status::ready);
    after.get();
    // Shutting down (the fixture's destruction) must not hang either.
}

TEST_F(ControlWithReaderTest, buffer_full_from_the_processing_thread_while_the_reader_waits_for_room) {
    fpga->buffer_size_value = 512;
    fpga->read_script = [](void* buffer, int size) {
        std::memset(buffer, 0x5a, static_cast<size_t>(size));
        return size;
    };
    start_threads();
    ASSERT_EQ(control->start_measure(10), 0);

    std::atomic<bool> done{false};
    std::atomic<bool> stop_returned{false};
    std::atomic<bool> last_end{false};
    std::thread processing([&] {
        // Let the pipe fill up so that the reader waits for room, then
        // signal the full buffer before draining anything.
        while (pipe.available() < pipe.capacity() && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        control->stop(device::ControlThread::kStopBufferFull);
        stop_returned = true;
        last_end = control->end_of_measure();
        std::vector<char> sink(4096);
        while (!done) pipe.read(sink.data(), sink.size(), 10);
    });
    const bool completed = completions.wait_for_count(1);
    done = true;
    processing.join();

    ASSERT_TRUE(completed);
    EXPECT_TRUE(stop_returned);
    EXPECT_TRUE(last_end);
    EXPECT_EQ(completions.codes(), (std::vector<int>{3}));
}

} // namespace
