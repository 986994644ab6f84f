#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/mt.h"
#include "device/threads/Runnable.h"

class IBytesConsumer;
namespace vocabulary {
class StartLedger;
} // namespace vocabulary

namespace device {

class CFPGA;
class iGpx;
class iFpgaErrorAcceptor;

// The commands the control thread and the device object send to the FPGA
// reader. Every operation may be called from any thread.
class iFpgaReaderCommands {
public:
    virtual ~iFpgaReaderCommands() = default;
    // Queues a start of the acquisition with the measurement time; returns at once.
    virtual void start_measure(int ms) = 0;
    // Queues the return to idle; returns at once.
    virtual void send_idle() = 0;
    // Interrupts the acquisition timer and blocks until the reader has
    // answered: the number of measurements the FPGA started (-1 when the
    // firmware has no counter or it could not be read) while running, 0 while
    // idle or once the reader thread has ended.
    virtual int stop_requested() = 0;
    // Queues the end of the reader thread; returns at once.
    virtual void terminate() = 0;
};

// The FPGA reader: while a measurement runs, reads one data block after
// another from the CFPGA and hands every byte to the byte pipe; starts and
// interrupts the acquisition when told to. Idle it sleeps on its command
// queue; running it looks at the queue after each block and while it waits
// for room in a full pipe, so stop and terminate are served even when the
// data processing does not drain the pipe. A read that delivers nothing is
// followed by a short wait on the queue rather than the next read at once.
//
// A failed read (negative result, or an error raised while reading or while
// handling a command, e.g. error::ConnectionLost) is reported once to the
// error acceptor and ends the thread; from then on stop requests are
// answered 0 at once and other commands are dropped.
class FpgaReader : public iFpgaReaderCommands, public device::iRunnable {
public:
    // Called with 1 right before every start of reading.
    using PrepareHook = std::function<void(int)>;

    // Commands, one object per queued request.
    class iCmdVisitor;
    class iCmd {
    public:
        virtual ~iCmd() = default;
        // False ends the thread.
        virtual bool accept(iCmdVisitor& visitor) = 0;
    };
    class CmdTerminate;
    class CmdIdle;
    class CmdStopReq;
    class CmdStartReq;

    class iCmdVisitor {
    public:
        virtual ~iCmdVisitor() = default;
        // Each returns whether the thread goes on.
        virtual bool visit(CmdTerminate& command) = 0;
        virtual bool visit(CmdIdle& command) = 0;
        virtual bool visit(CmdStopReq& command) = 0;
        virtual bool visit(CmdStartReq& command) = 0;
    };

    // The answer to a stop request: the requester waits, the reader answers once.
    class iGetStartMeasureResult {
    public:
        virtual ~iGetStartMeasureResult() = default;
        virtual int wait() = 0;
        virtual void answer(int value) = 0;
    };

    // `gpx`, `pipe`, `errors` and `ledger` are not owned and must outlive
    // the reader thread (the pipe only until the error report, see
    // iFpgaErrorAcceptor). Reads are CFPGA::buffer_size() bytes (at least
    // 1); small blocks are gathered into a larger buffer before they go to
    // the pipe. Each start notes in `ledger` (when given) where its bytes
    // begin, before the device starts reading.
    FpgaReader(std::shared_ptr<CFPGA> fpga, iGpx& gpx, IBytesConsumer& pipe, PrepareHook prepare,
               iFpgaErrorAcceptor& errors, vocabulary::StartLedger* ledger = nullptr);
    // Ends and joins the thread when it still runs.
    ~FpgaReader() override;
    FpgaReader(const FpgaReader&) = delete;
    FpgaReader& operator=(const FpgaReader&) = delete;

    // Starts the reader thread (once).
    void start_thread();
    // Waits for the reader thread to end (after terminate or a failure).
    void join();

    void start_measure(int ms) override;
    void send_idle() override;
    int stop_requested() override;
    void terminate() override;

    // Whether a measurement is being read (changes on the reader thread).
    bool running() const { return running_.load(); }
    // True once the reader thread has left its loop.
    bool ended() const { return ended_.load(); }
    int block_size() const { return block_size_; }

    // The thread body.
    void run() override;

private:
    class IdleVisitor;
    class RunningVisitor;
    friend class IdleVisitor;
    friend class RunningVisitor;

    void post(std::shared_ptr<iCmd> command);
    std::shared_ptr<iCmd> take_command();
    bool do_idle();
    bool do_running();
    // A read delivered nothing: waits a slice for a command instead of
    // reading again at once; false ends the thread.
    bool wait_for_data();
    // Handles every queued command with the running visitor; false ends the thread.
    bool serve_commands();
    // Writes the first `count` bytes of the block buffer into the pipe,
    // waiting while it is full.
    bool hand_to_pipe(size_t count);
    int begin(int ms);
    // A read or command failed: one report, then the thread ends.
    void fail(int code);
    // Marks the thread as ended and answers what is still queued.
    void finish();

    device::RunnableThread thread_;
    std::shared_ptr<CFPGA> fpga_;
    std::list<std::shared_ptr<iCmd>> queue_;
    mt::Semaphore queue_lock_{1};
    mt::Semaphore command_count_{0};
    int block_size_;
    std::vector<uint8_t> block_;
    IBytesConsumer& pipe_;
    iGpx& gpx_;
    PrepareHook prepare_;
    std::atomic<bool> running_{false};
    iFpgaErrorAcceptor& errors_;
    int last_measure_time_ = -1;
    vocabulary::StartLedger* ledger_;
    // Bytes read from the device so far: the stream offset of the next one,
    // since every byte read goes to the pipe in order.
    uint64_t read_total_ = 0;
    // Set under the queue lock when the loop is left.
    std::atomic<bool> ended_{false};
};

} // namespace device
