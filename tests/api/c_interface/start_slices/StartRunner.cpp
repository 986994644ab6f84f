#include "StartRunner.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "zkTDC1.h"

namespace start_slices {
namespace {

using Clock = std::chrono::steady_clock;

// The measurement time handed to every start: only the stream or the client
// ends a start.
constexpr unsigned kLongMs = 600000;
// Anything of the last start still on its way shows within this time.
constexpr std::chrono::milliseconds kSettle{100};
constexpr size_t kNone = SIZE_MAX;
const char* const kTraceFile = "cesys.txt";
// Statistics blocks kept whole, to tell where two differ.
constexpr size_t kBlocksKept = 20000;

bool reads_idle(int handle) {
    int status = -1;
    return zk_tdc_get_status2(handle, &status) == 0 && status == 1;
}

bool becomes_idle(int handle, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!reads_idle(handle)) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs one plan on one open device. Starts are made by the main thread, by
// the completion callback or by the woken thread; each start is claimed
// once, and the outcomes are guarded by one mutex. The object must outlive
// the device's callbacks: close the device before destroying it.
class PlanRun {
public:
    PlanRun(int handle, const StartPlan& plan, const Guards& guards, ClientRecorder& recorder)
        : handle_(handle),
          plan_(plan),
          guards_(guards),
          recorder_(recorder),
          outcomes_(plan.starts.size()),
          claimed_(plan.starts.size(), false) {
        for (size_t k = 0; k < plan.starts.size(); ++k) outcomes_[k].plan = plan.starts[k];
        recorder_.on_completion([this](size_t segment, size_t completions) { completed(segment, completions); });
        woken_ = std::thread([this] { woken_loop(); });
    }

    ~PlanRun() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cond_.notify_all();
        woken_.join();
    }

    PlanRun(const PlanRun&) = delete;
    PlanRun& operator=(const PlanRun&) = delete;

    // Runs the plan; false when a start could not be made or ended at all.
    bool run() {
        const size_t n = plan_.starts.size();
        bool forced = false;
        for (size_t k = 0; k < n; ++k) {
            // After a forced interrupt no callback makes the next start.
            if (k == 0 || forced || plan_.starts[k].from == Starter::Main) make_start(k);
            if (!wait_until_made(k)) {
                // The callback never made it: the main thread does, so that
                // the plan goes on, unless the callback is stuck making it.
                make_start(k);
                if (!wait_until_made(k)) return false;
            }
            if (outcome(k).start_result != 0 && !retry(k)) break;
            const int after = plan_.starts[k].interrupt_after_ms;
            if (after >= 0) {
                std::this_thread::sleep_until(outcome_time(k) + std::chrono::milliseconds(after));
                const int result = zk_tdc_interrupt2(handle_);
                std::lock_guard<std::mutex> lock(mutex_);
                outcomes_[k].interrupted = true;
                outcomes_[k].interrupt_result = result;
                // Start k may have ended before the interrupt came, and a
                // start made since from its callback took the interrupt.
                if (result == 0)
                    for (size_t j = k + 1; j < n; ++j)
                        if (outcomes_[j].made) outcomes_[j].stray_interrupt = true;
            }
            if (!wait_for_completion(k, forced)) return false;
        }
        armed_ = kNone;
        if (n > 0) {
            const bool idle = becomes_idle(handle_, guards_.wait);
            std::lock_guard<std::mutex> lock(mutex_);
            outcomes_[n - 1].idle_after = idle;
        }
        std::this_thread::sleep_for(kSettle);
        return true;
    }

    std::vector<StartOutcome> outcomes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcomes_;
    }

private:
    StartOutcome outcome(size_t k) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcomes_[k];
    }

    Clock::time_point outcome_time(size_t k) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return made_at_[k];
    }

    // Start k's completion is the first completion in its segment; the
    // start armed after it is made here or by the woken thread.
    void completed(size_t segment, size_t completions) {
        if (completions != 1) return;
        size_t next = armed_.load();
        if (next == kNone) return;
        const StartOutcome previous = outcome(next - 1);
        if ((previous.retried ? previous.retry_segment : previous.segment) != segment) return;
        if (!armed_.compare_exchange_strong(next, kNone)) return;
        if (plan_.starts[next].from == Starter::Completion) {
            make_start(next);
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_ = next;
            cond_.notify_all();
        }
    }

    void woken_loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cond_.wait(lock, [&] { return stopping_ || wake_ != kNone; });
            if (stopping_) return;
            const size_t k = wake_;
            wake_ = kNone;
            lock.unlock();
            make_start(k);
            lock.lock();
        }
    }

    // Waits for the status to read idle, sets the iterations and makes start
    // k, unless another thread has claimed it; the previous start's outcome
    // learns whether the status read idle.
    void make_start(size_t k) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (claimed_[k]) return;
            claimed_[k] = true;
        }
        const bool idle = becomes_idle(handle_, guards_.wait);
        const int set = zk_tdc_set_iteration_number2(handle_, plan_.starts[k].iterations);
        if (set == 1) count_ = plan_.starts[k].iterations;
        // The next start, when a callback makes it, is armed before this
        // one can complete.
        if (k + 1 < plan_.starts.size() && plan_.starts[k + 1].from != Starter::Main) armed_ = k + 1;
        const size_t segment = recorder_.begin();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            outcomes_[k].segment = segment;
        }
        const int result = zk_tdc_start_measure2(handle_, kLongMs);
        std::lock_guard<std::mutex> lock(mutex_);
        if (k > 0) outcomes_[k - 1].idle_after = idle;
        StartOutcome& o = outcomes_[k];
        o.idle_before = idle;
        o.set_result = set;
        o.made = true;
        o.start_result = result;
        made_at_[k] = Clock::now();
        cond_.notify_all();
    }

    bool wait_until_made(size_t k) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, 2 * guards_.wait, [&] { return outcomes_[k].made; });
    }

    // A start refused where the plan made it: the main thread tries once
    // more once the status reads idle; false when that is refused too.
    bool retry(size_t k) {
        becomes_idle(handle_, guards_.wait);
        const size_t segment = recorder_.begin();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            outcomes_[k].retry_segment = segment;
        }
        const int result = zk_tdc_start_measure2(handle_, kLongMs);
        std::lock_guard<std::mutex> lock(mutex_);
        outcomes_[k].retried = true;
        outcomes_[k].retry_result = result;
        made_at_[k] = Clock::now();
        return result == 0;
    }

    // Waits while the start delivers ends of measurements, within the
    // longest time; interrupts it when it stops doing so, or when it has
    // delivered more ends than its count (a flood, which may never stop):
    // `forced`. False when even the interrupt brings no completion.
    bool wait_for_completion(size_t k, bool& forced) {
        const StartOutcome o = outcome(k);
        const size_t segment = o.retried ? o.retry_segment : o.segment;
        const auto begun = Clock::now();
        auto last_progress = begun;
        size_t ends = 0;
        forced = false;
        // Once interrupted, the start is given the whole wait to complete,
        // ends or none.
        if (o.interrupted && o.interrupt_result == 0 && recorder_.wait_for_completion_in(segment, guards_.wait)) {
            std::lock_guard<std::mutex> lock(mutex_);
            outcomes_[k].completed = true;
            return true;
        }
        for (;;) {
            if (recorder_.wait_for_completion_in(segment, std::chrono::milliseconds(20))) {
                std::lock_guard<std::mutex> lock(mutex_);
                outcomes_[k].completed = true;
                return true;
            }
            const auto now = Clock::now();
            const size_t seen = recorder_.tally_of(segment).ends;
            if (seen > count_) break;
            if (seen != ends) {
                ends = seen;
                last_progress = now;
            }
            if (now - last_progress > guards_.quiet || now - begun > guards_.longest) break;
        }
        forced = true;
        armed_ = kNone;
        zk_tdc_interrupt2(handle_);
        const bool ended = recorder_.wait_for_completion_in(segment, guards_.wait);
        std::lock_guard<std::mutex> lock(mutex_);
        outcomes_[k].forced = true;
        outcomes_[k].completed = ended;
        return ended;
    }

    const int handle_;
    const StartPlan& plan_;
    const Guards guards_;
    ClientRecorder& recorder_;
    // The start a completion callback is to make (or have made), if any.
    std::atomic<size_t> armed_{kNone};
    // The iterations the device took last: 1 after opening.
    std::atomic<unsigned> count_{1};

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<StartOutcome> outcomes_;
    std::vector<bool> claimed_;
    std::vector<Clock::time_point> made_at_ = std::vector<Clock::time_point>(plan_.starts.size());
    size_t wake_ = kNone;
    bool stopping_ = false;
    std::thread woken_;
};

unsigned long long take_trace_bytes() {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(kTraceFile, error);
    const bool measured = !error;
    std::filesystem::remove(kTraceFile, error);
    return measured ? static_cast<unsigned long long>(bytes) : 0;
}

} // namespace

RunRecord run_plan(const std::string& ini, const StartPlan& plan, const Guards& guards, size_t note_limit,
                   size_t total_note_limit) {
    RunRecord record;
    ClientRecorder recorder(note_limit, total_note_limit, kBlocksKept);
    record.handle = zk_tdc_init_inifile(ini.c_str());
    if (record.handle < 0) return record;
    {
        PlanRun run(record.handle, plan, guards, recorder);
        const zk_pipe_user_callbacks_params_t params = recorder.record();
        const zk_pipe_user_callbacks_params_t* address = &params;
        const int pipe = zk_pipe_open2(record.handle, ZK_PIPE_USER_CALLBACKS, &address);
        zk_tdc_set_complete_callback2(record.handle, &recorder, ClientRecorder::completion);
        record.stuck = !run.run();
        record.starts = run.outcomes();
        if (pipe >= 0) zk_pipe_close2(record.handle, pipe);
        // Closed before the run goes: no callback reaches it afterwards.
        zk_tdc_deinit2(record.handle);
    }
    record.notes = recorder.take_notes();
    record.tallies = recorder.tallies();
    record.blocks = recorder.blocks();
    record.trace_bytes = take_trace_bytes();
    return record;
}

} // namespace start_slices
