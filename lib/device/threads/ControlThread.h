#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/mt.h"
#include "device/iControlRunningIdle.h"
#include "device/threads/CbfPushers.h"
#include "device/threads/FpgaReader.h"
#include "device/threads/Runnable.h"
#include "device/threads/StreamEndGuard.h"

namespace device {

// The control thread of one device. It serialises starts and stops, counts
// the acquisitions of a start, decides which completion reason the client
// gets (pushed to the callback thread) and tells the FPGA reader when to
// start, when to interrupt the acquisition and when to go idle.
//
// Whether an end of the data stream is a start's last is decided on the
// data processing's thread, in end_of_measure, so that the processing knows
// it before it reads on; the reason is pushed and the reader sent idle on
// the control thread. The idle flag, the remaining count and the pending end
// list are guarded by the state lock.
//
// is_busy is the one answer to "may a start be made": the device's status
// reports it, and a start is refused exactly when it is true. A start counts
// from the moment it is accepted, before the thread hands it to the reader,
// so that a second start sees the device busy; a stop or start of another
// client that is still returning does not make the device busy.
//
// A stop whose end the stream does not bring within about a second (a
// detector whose stream stops, an end the processing does not take, or a
// backlog the processing cannot work through in time) is ended by the data
// processing where it stands: the thread asks for that through `end_start`.
class ControlThread final : public iControlRunningIdle, public device::iRunnable {
public:
    // Asks the data processing to end the running start where it stands.
    using EndRequest = std::function<void()>;

    // `callbacks` must outlive the thread; `end_start` is called on the
    // control thread. error::System when the command semaphore cannot be
    // created.
    ControlThread(std::shared_ptr<iFpgaReaderCommands> reader, iCbfCaller& callbacks, EndRequest end_start);
    // Terminates and joins the thread when it still runs.
    ~ControlThread() override;
    ControlThread(const ControlThread&) = delete;
    ControlThread& operator=(const ControlThread&) = delete;

    bool end_of_measure() override;
    void start_ended_without_end() override;
    void acquisition_finished() override;
    void terminate() override;
    // Refused while busy; otherwise waits until the control thread has
    // handed the start to the reader.
    int start_measure(int ms) override;
    // kStopBufferFull comes from the data processing: it is queued and the
    // call returns at once, since the reader may need the data processing to
    // drain the byte pipe before it can answer. Any other reason is a client
    // interrupt and returns once the reader has interrupted the acquisition.
    // Both are refused while no start runs; a client interrupt also while
    // another one waits.
    void stop(int reason) override;
    void set_iterations(int count) override;
    bool is_busy() const override;
    void start_thread() override;
    void join() override;

    // The thread body.
    void run() override;

private:
    // kLastEnd: a start's last end was decided; `ms` is 1 when the reader
    // goes idle with it.
    enum Command : int { kTerminate = 0, kLastEnd = 1, kAcquisitionEnd = 2, kStart = 3, kStop = 4 };

    struct Entry {
        int command;
        int ms;
        iCbfPusher* pusher;
        // Not 0: a client thread waits until this entry has been handled;
        // the numbers rise in queue order.
        uint64_t call;
    };

    void post(const Entry& entry);
    // Waits for the next command, while the guard is armed only until its
    // next look; false when that came first.
    bool wait_for_command();
    Entry take();
    // Posts a synchronous entry and waits until the thread has handled it;
    // `lock` holds the call mutex, released while waiting. False when the
    // thread ended first.
    bool call(std::unique_lock<std::mutex>& lock, Entry entry);
    void handle(const Entry& entry);
    // Runs `step`, logging what it raises: a failure must neither end the
    // thread nor leave a caller waiting.
    template <class Step>
    void guarded(Step step);
    void complete_call(uint64_t call);

    void on_last_end(bool reader_idle);
    void on_acquisition_end();
    void on_start(int ms);
    void on_stop(iCbfPusher& requested);
    void look_for_missing_end();

    // Under the state lock: the start is over; its reason is pushed by the
    // control thread, in queue order before any later start.
    void close_start(bool reader_idle);
    void push_final_reason();
    void append_pending_end(int last);
    // An end is still awaited: a measurement runs or data-stream ends are due.
    bool awaits_end() const { return idle_ != 1 || !pending_ends_.empty(); }
    // Under the state lock: is_busy's answer.
    bool busy() const { return start_accepted_ || awaits_end(); }
    // Under the state lock: a start runs that a stop can reach.
    bool stoppable() const { return start_accepted_ || idle_ != 1; }

    device::RunnableThread thread_;
    iCbfCaller& callbacks_;
    CbfPusherNormal normal_;
    CbfPusherInterrupted interrupted_;
    CbfPusherBufferFull buffer_full_;
    iCbfPusher* current_;

    std::deque<Entry> queue_;
    std::mutex queue_mutex_;
    std::unique_ptr<mt::Semaphore> command_count_;

    std::shared_ptr<iFpgaReaderCommands> reader_;
    // Guards the idle flag's changes, the counts and the pending end list:
    // the data processing decides a start's last end on its own thread.
    mutable std::mutex state_mutex_;
    // 1 idle, 0 a measurement runs. Set to 0 only when the control thread
    // hands a start to the reader: a stop or end it handles before that
    // belongs to the start before.
    int idle_ = 1;
    // A start was accepted and the control thread has not handed it to the
    // reader yet.
    bool start_accepted_ = false;
    // A last end was decided and its reason is not pushed yet.
    bool reason_due_ = false;
    // Data-stream ends still expected for acquisitions the module reported:
    // 1 for the one that closes the measurement, 0 otherwise.
    std::deque<int> pending_ends_;
    std::atomic<int> iterations_{1};
    // The iteration count the running measurement was started with.
    int started_iterations_ = 1;
    int remaining_ = 1;
    StreamEndGuard end_guard_;
    EndRequest end_start_;

    // Call mutex: serialises the checks and posts of start and stop, and
    // guards the waits for their handling.
    std::mutex call_mutex_;
    std::condition_variable call_done_signal_;
    // The last synchronous entry posted and the last one handled.
    uint64_t calls_posted_ = 0;
    uint64_t calls_handled_ = 0;
    // A client interrupt waits for its handling.
    bool stop_pending_ = false;
    bool ended_ = false;
};

} // namespace device
