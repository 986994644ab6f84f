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
// requests can be held at a gate, as a reader busy with a block would.
class FakeReader : public iFpgaReaderCommands {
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

    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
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
        caller_ = std::this_thread::get_id();
    }

    std::mutex mutex_;
    std::vector<std::string> log_;
    std::thread::id caller_;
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

class ControlThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        callbacks.set_callback([this](int code) { completions.record(code); });
        callbacks.start_thread();
        control = std::make_unique<ControlThread>(reader, callbacks, [this] { return caught_up.load(); });
        control->start_thread();
    }

    // One data-stream end per acquisition.
    void end_measurement(int ends = 1) {
        for (int i = 0; i < ends; ++i) control->end_of_measure();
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
    CbfThread callbacks;
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
    // Whether the data processing has taken the whole stream; the guard for
    // a missing end waits for it.
    std::atomic<bool> caught_up{false};
    std::unique_ptr<ControlThread> control;
};

TEST_F(ControlThreadTest, one_end_completes_a_single_iteration_on_the_callback_thread) {
    EXPECT_EQ(control->start_measure(25), 0);
    EXPECT_TRUE(control->is_busy());
    end_measurement();

    ASSERT_TRUE(completions.wait_for_count(1));
    EXPECT_EQ(completions.codes(), (std::vector<int>{1}));
    EXPECT_FALSE(control->is_busy());
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 25", "idle"}));

    // Neither the client's thread nor the control thread runs client code.
    const auto callback_thread = completions.threads().front();
    EXPECT_NE(callback_thread, std::this_thread::get_id());
    EXPECT_NE(callback_thread, reader->caller());
}

TEST_F(ControlThreadTest, final_reason_follows_the_strongest_stop_and_resets_after_each_measurement) {
    using Stop = int;
    const Stop user = ControlThread::kStopByUser;
    const Stop full = ControlThread::kStopBufferFull;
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
        end_measurement();
        expected.push_back(c.reason);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        // The next measurement ends normally unless it is stopped.
        ASSERT_EQ(control->start_measure(10), 0);
        end_measurement();
        expected.push_back(1);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        EXPECT_EQ(completions.codes(), expected);
    }
}

TEST_F(ControlThreadTest, counts_the_iterations_of_one_start) {
    control->set_iterations(3);
    ASSERT_EQ(control->start_measure(10), 0);
    end_measurement(2);
    // Still running after two of three ends: the interrupt is accepted and
    // decides the reason of the third end.
    reader->started = 3;
    control->stop(ControlThread::kStopByUser);
    end_measurement();
    ASSERT_TRUE(completions.wait_for_count(1));

    ASSERT_EQ(control->start_measure(10), 0);
    end_measurement(3);
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{2, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle"}));
}

TEST_F(ControlThreadTest, an_end_sign_outside_a_measurement_changes_nothing) {
    end_measurement(); // before any start
    ASSERT_EQ(control->start_measure(10), 0);
    end_measurement();
    ASSERT_TRUE(completions.wait_for_count(1));
    end_measurement(2); // after it ended
    ASSERT_EQ(control->start_measure(10), 0);
    end_measurement();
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

    end_measurement(3);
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
    control->stop(ControlThread::kStopByUser);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("-----======  CATCHED!  ======-----"), std::string::npos);
    ASSERT_TRUE(completions.wait_for_count(3));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4}));

    end_measurement(3);
    ASSERT_TRUE(completions.wait_for_count(4));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4, 2}));
    EXPECT_FALSE(control->is_busy());
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle"}));
}

TEST_F(ControlThreadTest, start_while_running_and_stop_while_idle_are_refused_with_not_ready) {
    std::string message;
    // Idle: neither stop is posted.
    EXPECT_EQ(not_ready_code([&] { control->stop(ControlThread::kStopByUser); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[173]: Not ready");
    EXPECT_EQ(not_ready_code([&] { control->stop(ControlThread::kStopBufferFull); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[173]: Not ready");

    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_EQ(not_ready_code([&] { control->start_measure(20); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[150]: Not ready");
    end_measurement();
    ASSERT_TRUE(completions.wait_for_count(1));

    // Idle again after the measurement.
    EXPECT_EQ(not_ready_code([&] { control->stop(ControlThread::kStopByUser); }, &message), -11);
    EXPECT_EQ(message, "ControlThread[173]: Not ready");

    ASSERT_EQ(control->start_measure(30), 0);
    end_measurement();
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

    auto first = std::async(std::launch::async, [&] { control->stop(ControlThread::kStopBufferFull); });
    const bool first_returned = first.wait_for(kHangGuard) == std::future_status::ready;
    ASSERT_TRUE(reader->stop_gate.wait_for_arrivals(1));
    // While the control thread waits for the reader, the processing can
    // signal again without blocking.
    auto second = std::async(std::launch::async, [&] { control->stop(ControlThread::kStopBufferFull); });
    const bool second_returned = second.wait_for(kHangGuard) == std::future_status::ready;
    end_measurement();
    reader->stop_gate.open();

    EXPECT_TRUE(first_returned);
    EXPECT_TRUE(second_returned);
    first.get();
    second.get();
    ASSERT_TRUE(completions.wait_for_count(1));
    EXPECT_EQ(completions.codes(), (std::vector<int>{3}));
}

TEST_F(ControlThreadTest, a_stop_handled_after_the_last_end_does_not_reach_into_the_next_measurement) {
    // Hold the control thread inside the start so that the end and the
    // buffer-full stop queue up behind it, the stop after the end.
    reader->start_gate.close();
    auto start = std::async(std::launch::async, [&] { return control->start_measure(10); });
    ASSERT_TRUE(reader->start_gate.wait_for_arrivals(1));
    end_measurement();
    control->stop(ControlThread::kStopBufferFull);
    reader->start_gate.open();
    EXPECT_EQ(start.get(), 0);
    ASSERT_TRUE(completions.wait_for_count(1));

    ASSERT_EQ(control->start_measure(10), 0);
    end_measurement();
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{1, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "idle", "start 10", "idle"}));
}

// A stop whose end the stream never brings: the control thread ends the
// measurement itself about a second after the stop, once the processing has
// caught up with the stream.
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Longer than the second the end is given, with room for the looks after it.
constexpr milliseconds kPastTheEndsTime{1400};

TEST_F(ControlThreadTest, a_stop_without_an_end_is_ended_with_its_reason_and_the_next_start_runs_to_its_own_end) {
    struct Case {
        const char* name;
        int stop;
        int reason;
    };
    const Case cases[] = {
        {"user interrupt", ControlThread::kStopByUser, 2},
        {"buffer full", ControlThread::kStopBufferFull, 3},
    };
    caught_up = true;
    std::vector<int> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(control->start_measure(10), 0);
        const auto stopped = steady_clock::now();
        control->stop(c.stop);
        expected.push_back(c.reason);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        // Not before about a second has passed.
        EXPECT_GE(steady_clock::now() - stopped, milliseconds(900));
        EXPECT_EQ(completions.codes(), expected);
        EXPECT_FALSE(control->is_busy());

        // The end that comes late finds nothing to end; the next start is
        // accepted and waits for its own end.
        end_measurement();
        ASSERT_EQ(control->start_measure(10), 0);
        EXPECT_TRUE(control->is_busy());
        EXPECT_EQ(completions.codes(), expected);
        end_measurement();
        expected.push_back(1);
        ASSERT_TRUE(completions.wait_for_count(expected.size()));
        EXPECT_EQ(completions.codes(), expected);
    }
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle",
                                                             "start 10", "stop", "idle", "start 10", "idle"}));
}

TEST_F(ControlThreadTest, a_stop_without_an_end_waits_until_the_processing_has_caught_up) {
    ASSERT_EQ(control->start_measure(10), 0);
    control->stop(ControlThread::kStopByUser);
    // The processing still works through what the reader took: its end may
    // be among it.
    std::this_thread::sleep_for(kPastTheEndsTime);
    EXPECT_TRUE(completions.codes().empty());
    EXPECT_TRUE(control->is_busy());

    caught_up = true;
    ASSERT_TRUE(completions.wait_for_count(1));
    EXPECT_EQ(completions.codes(), (std::vector<int>{2}));
    EXPECT_FALSE(control->is_busy());
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle"}));
}

TEST_F(ControlThreadTest, measurements_whose_ends_come_are_left_to_them) {
    caught_up = true;
    // Stopped, and the end comes in time: it alone ends the measurement.
    ASSERT_EQ(control->start_measure(10), 0);
    control->stop(ControlThread::kStopByUser);
    end_measurement();
    ASSERT_TRUE(completions.wait_for_count(1));
    std::this_thread::sleep_for(kPastTheEndsTime);
    EXPECT_EQ(completions.codes(), (std::vector<int>{2}));

    // Not stopped: it runs for as long as its end takes.
    ASSERT_EQ(control->start_measure(10), 0);
    std::this_thread::sleep_for(kPastTheEndsTime);
    EXPECT_TRUE(control->is_busy());
    EXPECT_EQ(completions.codes(), (std::vector<int>{2}));
    end_measurement();
    ASSERT_TRUE(completions.wait_for_count(2));
    EXPECT_EQ(completions.codes(), (std::vector<int>{2, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle"}));
}

TEST_F(ControlThreadTest, data_stream_ends_that_never_come_after_the_modules_ends_are_dropped) {
    // The stop finds every started acquisition ended by the module and only
    // their data-stream ends due.
    caught_up = true;
    control->set_iterations(3);
    ASSERT_EQ(control->start_measure(10), 0);
    control->acquisition_finished();
    control->acquisition_finished();
    ASSERT_TRUE(completions.wait_for_count(2));
    reader->started = 2;
    testing::internal::CaptureStdout();
    control->stop(ControlThread::kStopByUser);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(completions.wait_for_count(4));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4, 2}));
    EXPECT_FALSE(control->is_busy());

    // Ends arriving now are not taken for the next measurement's.
    end_measurement(3);
    ASSERT_EQ(control->start_measure(10), 0);
    EXPECT_TRUE(control->is_busy());
    end_measurement(3);
    ASSERT_TRUE(completions.wait_for_count(5));
    EXPECT_EQ(completions.codes(), (std::vector<int>{4, 4, 4, 2, 1}));
    EXPECT_EQ(reader_log_at_end(), (std::vector<std::string>{"start 10", "stop", "idle", "start 10", "idle"}));
}

// The log level is fixed by its first use in a process: the child sets it.
[[noreturn]] void end_a_stop_without_an_end_and_exit() {
    log1_levels(Log1::kError);
    bool ended = false;
    {
        CompletionRecorder completions;
        CbfThread callbacks;
        callbacks.set_callback([&](int code) { completions.record(code); });
        callbacks.start_thread();
        ControlThread control(std::make_shared<FakeReader>(), callbacks, [] { return true; });
        control.start_thread();
        control.start_measure(10);
        std::fputs("<<stop>>", stderr);
        control.stop(ControlThread::kStopByUser);
        ended = completions.wait_for_count(1);
        control.terminate();
        control.join();
        std::fputs("<<end>>", stderr);
        callbacks.stop();
        callbacks.join();
    }
    std::exit(ended ? 0 : 3);
}

TEST(ControlThreadLog, a_stop_ended_without_its_end_logs_one_error_line) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_a_stop_without_an_end_and_exit(), ::testing::ExitedWithCode(0),
                ::testing::HasSubstr("<<stop>>(EE): ControlThread: the stream brought no end after the interrupt; "
                                     "the measurement is ended without it\n<<end>>"));
}

TEST_F(ControlThreadTest, terminate_ends_the_thread_while_a_measurement_runs) {
    ASSERT_EQ(control->start_measure(10), 0);
    control->terminate();
    control->join();
    std::string message;
    EXPECT_EQ(not_ready_code([&] { control->stop(ControlThread::kStopByUser); }, &message), -11);
    control.reset();
    EXPECT_TRUE(completions.codes().empty());
}

// The callback thread alone.
TEST(CbfThread, delivers_codes_in_order_on_its_own_thread_and_survives_a_failing_callback) {
    CompletionRecorder completions;
    CbfThread callbacks;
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
    CbfThread callbacks;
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
class RecordingErrorAcceptor : public iFpgaErrorAcceptor {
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
        reader = std::make_shared<FpgaReader>(
            fpga, gpx, pipe, [](int) {}, errors);
        reader->start_thread();
        callbacks.set_callback([this](int code) { completions.record(code); });
        callbacks.start_thread();
        control =
            std::make_unique<ControlThread>(reader, callbacks, [this] { return pipe.drained_with_reader_waiting(); });
        control->start_thread();
    }

    std::shared_ptr<FakeFpga> fpga = std::make_shared<FakeFpga>();
    CGPX_Dummy gpx{0, ""};
    Pipe3 pipe{2048};
    RecordingErrorAcceptor errors;
    CompletionRecorder completions;
    std::shared_ptr<FpgaReader> reader;
    CbfThread callbacks;
    std::unique_ptr<ControlThread> control;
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
    auto during = std::async(std::launch::async, [&] { control->stop(ControlThread::kStopByUser); });
    read.open();
    EXPECT_EQ(errors.wait_for_report(), -5);
    ASSERT_EQ(during.wait_for(kHangGuard), std::future_status::ready);
    during.get();

    auto after = std::async(std::launch::async, [&] { control->stop(ControlThread::kStopByUser); });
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
    std::thread processing([&] {
        // Let the pipe fill up so that the reader waits for room, then
        // signal the full buffer before draining anything.
        while (pipe.available() < pipe.capacity() && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        control->stop(ControlThread::kStopBufferFull);
        stop_returned = true;
        control->end_of_measure();
        std::vector<char> sink(4096);
        while (!done) pipe.read(sink.data(), sink.size(), 10);
    });
    const bool completed = completions.wait_for_count(1);
    done = true;
    processing.join();

    ASSERT_TRUE(completed);
    EXPECT_TRUE(stop_returned);
    EXPECT_EQ(completions.codes(), (std::vector<int>{3}));
}

} // namespace
