#include "device/threads/FpgaReader.h"

#include <algorithm>
#include <chrono>

#include "core/Exception.h"
#include "core/Log1.h"
#include "core/pipes/BytesPipe.h"
#include "device/fpga/CFPGA.h"
#include "device/fpga/iFpgaErrorAcceptor.h"
#include "device/gpx/iGpx.h"
#include "vocabulary/shared/StartLedger.h"

namespace device {

namespace {

// How long the reader sleeps on a full pipe before it looks at its commands
// again.
constexpr unsigned kRoomWaitSliceMs = 10;

// How long the reader waits after a read that delivered nothing.
constexpr unsigned kEmptyReadWaitMs = 5;

// Code reported for an error that carries none of its own.
constexpr int kUnknownFailure = -1;

// Small device blocks (the simulated device reads 512 bytes) are gathered
// into one hand-over of up to this many bytes: a hand-over to the pipe
// wakes the data processing, and a wake-up for every small block costs more
// than decoding it. Blocks of this size or larger go on one by one.
constexpr size_t kGatherBytes = 64 * 1024;

// Gathering never holds back what was read for longer than this.
constexpr auto kGatherLimit = std::chrono::milliseconds(1);

size_t gather_capacity(int block_size) {
    const auto block = static_cast<size_t>(block_size);
    return block >= kGatherBytes ? block : kGatherBytes / block * block;
}

} // namespace

class FpgaReader::CmdTerminate : public iCmd {
public:
    bool accept(iCmdVisitor& visitor) override { return visitor.visit(*this); }
};

class FpgaReader::CmdIdle : public iCmd {
public:
    bool accept(iCmdVisitor& visitor) override { return visitor.visit(*this); }
};

class FpgaReader::CmdStopReq : public iCmd {
public:
    explicit CmdStopReq(std::shared_ptr<iGetStartMeasureResult> result) : result(std::move(result)) {}
    bool accept(iCmdVisitor& visitor) override { return visitor.visit(*this); }
    std::shared_ptr<iGetStartMeasureResult> result;
};

class FpgaReader::CmdStartReq : public iCmd {
public:
    explicit CmdStartReq(int ms) : ms(ms) {}
    bool accept(iCmdVisitor& visitor) override { return visitor.visit(*this); }
    int ms;
};

namespace {

class StartMeasureResult : public FpgaReader::iGetStartMeasureResult {
public:
    int wait() override {
        done_.wait();
        return value_;
    }
    void answer(int value) override {
        value_ = value;
        done_.release();
    }

private:
    mt::Semaphore done_{0};
    int value_ = 0;
};

// Answers a stop request on every way out of its handling: the requester
// blocks until it is answered, also when the handling raised.
struct AnswerOnExit {
    AnswerOnExit(FpgaReader::iGetStartMeasureResult& result, int value) : result(result), value(value) {}
    ~AnswerOnExit() { result.answer(value); }
    AnswerOnExit(const AnswerOnExit&) = delete;
    AnswerOnExit& operator=(const AnswerOnExit&) = delete;

    FpgaReader::iGetStartMeasureResult& result;
    int value;
};

// What is still queued when the thread has ended: a stop requester gets 0
// (the reader is idle for good); everything else is dropped.
class EndedVisitor : public FpgaReader::iCmdVisitor {
public:
    bool visit(FpgaReader::CmdTerminate&) override { return false; }
    bool visit(FpgaReader::CmdIdle&) override { return false; }
    bool visit(FpgaReader::CmdStopReq& command) override {
        command.result->answer(0);
        return false;
    }
    bool visit(FpgaReader::CmdStartReq&) override { return false; }
};

} // namespace

class FpgaReader::IdleVisitor : public iCmdVisitor {
public:
    explicit IdleVisitor(FpgaReader& reader) : reader_(reader) {}
    bool visit(CmdTerminate&) override { return false; }
    bool visit(CmdIdle&) override { return true; }
    bool visit(CmdStopReq& command) override {
        command.result->answer(0);
        return true;
    }
    bool visit(CmdStartReq& command) override {
        reader_.begin(command.ms);
        reader_.running_ = true;
        return true;
    }

private:
    FpgaReader& reader_;
};

class FpgaReader::RunningVisitor : public iCmdVisitor {
public:
    explicit RunningVisitor(FpgaReader& reader) : reader_(reader) {}
    bool visit(CmdTerminate&) override { return false; }
    bool visit(CmdIdle&) override {
        reader_.running_ = false;
        return true;
    }
    bool visit(CmdStopReq& command) override {
        // Unknown count unless the counter is read below.
        AnswerOnExit answer(*command.result, -1);
        reader_.gpx_.interrupt_timer();
        answer.value = static_cast<int>(reader_.gpx_.get_start_measure_counter());
        return true;
    }
    bool visit(CmdStartReq& command) override {
        reader_.running_ = true;
        reader_.begin(command.ms);
        return true;
    }

private:
    FpgaReader& reader_;
};

FpgaReader::FpgaReader(std::shared_ptr<CFPGA> fpga, iGpx& gpx, IBytesConsumer& pipe, PrepareHook prepare,
                       iFpgaErrorAcceptor& errors, vocabulary::StartLedger* ledger)
    : fpga_(std::move(fpga)),
      block_size_(std::max(1, fpga_->buffer_size())),
      block_(gather_capacity(block_size_)),
      pipe_(pipe),
      gpx_(gpx),
      prepare_(std::move(prepare)),
      errors_(errors),
      ledger_(ledger) {}

FpgaReader::~FpgaReader() {
    if (thread_.started() && !thread_.is_current()) {
        terminate();
        thread_.join();
    }
}

void FpgaReader::start_thread() { thread_.start(*this); }

void FpgaReader::join() { thread_.join(); }

void FpgaReader::post(std::shared_ptr<iCmd> command) {
    {
        queue_lock_.wait();
        mt::SemaphoreGuard unlock(queue_lock_);
        if (ended_) return;
        queue_.push_back(std::move(command));
    }
    command_count_.release();
}

void FpgaReader::start_measure(int ms) { post(std::make_shared<CmdStartReq>(ms)); }

void FpgaReader::send_idle() { post(std::make_shared<CmdIdle>()); }

void FpgaReader::terminate() { post(std::make_shared<CmdTerminate>()); }

int FpgaReader::stop_requested() {
    auto result = std::make_shared<StartMeasureResult>();
    {
        queue_lock_.wait();
        mt::SemaphoreGuard unlock(queue_lock_);
        // A reader that has ended is idle for good.
        if (ended_) return 0;
        queue_.push_back(std::make_shared<CmdStopReq>(result));
    }
    command_count_.release();
    return result->wait();
}

std::shared_ptr<FpgaReader::iCmd> FpgaReader::take_command() {
    queue_lock_.wait();
    mt::SemaphoreGuard unlock(queue_lock_);
    auto command = std::move(queue_.front());
    queue_.pop_front();
    return command;
}

void FpgaReader::run() {
    try {
        for (;;) {
            const bool go_on = running_ ? do_running() : do_idle();
            if (!go_on) break;
        }
    } catch (const Exception& e) {
        log1().log_ee("FpgaReader: %s\n", e.what());
        fail(e.code() < 0 ? e.code() : kUnknownFailure);
    } catch (const std::exception& e) {
        log1().log_ee("FpgaReader: %s\n", e.what());
        fail(kUnknownFailure);
    } catch (...) {
        fail(kUnknownFailure);
    }
    finish();
}

bool FpgaReader::do_idle() {
    command_count_.wait();
    IdleVisitor visitor(*this);
    return take_command()->accept(visitor);
}

bool FpgaReader::do_running() {
    // Reads follow each other at once while they fill whole blocks, as long
    // as the gathering buffer has room and time allows; a short read means
    // the device has nothing more at hand, and what was read goes on.
    size_t filled = 0;
    int count = 0;
    std::chrono::steady_clock::time_point first;
    for (;;) {
        try {
            count = fpga_->read_data(block_.data() + filled, block_size_);
        } catch (...) {
            // What was read before the failure still reaches the pipe.
            if (filled != 0) hand_to_pipe(filled);
            throw;
        }
        if (count <= 0) break;
        filled += static_cast<size_t>(std::min(count, block_size_));
        read_total_ += static_cast<uint64_t>(std::min(count, block_size_));
        if (count < block_size_ || filled + static_cast<size_t>(block_size_) > block_.size()) break;
        if (filled == static_cast<size_t>(block_size_))
            first = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - first >= kGatherLimit)
            break;
    }
    if (filled != 0 && !hand_to_pipe(filled)) return false;
    if (count < 0) {
        fail(count);
        return false;
    }
    if (filled == 0) return wait_for_data();
    return serve_commands();
}

bool FpgaReader::wait_for_data() {
    // A command cuts the wait short; its count is put back for serve_commands.
    if (command_count_.wait_ms(kEmptyReadWaitMs) == 0) command_count_.release();
    return serve_commands();
}

bool FpgaReader::hand_to_pipe(size_t count) {
    const size_t total = count;
    size_t sent = 0;
    while (sent < total) {
        sent += pipe_.write(block_.data() + sent, total - sent);
        if (sent == total) break;
        // Full: serve the commands (a stop must not wait for the data
        // processing), then sleep until room is freed.
        if (!serve_commands()) return false;
        const int room = pipe_.wait_for_room(total - sent, kRoomWaitSliceMs);
        if (room == -10 || room == -90) {
            // Nobody will read the pipe again: the rest of the block is lost.
            log1().log_ee("FpgaReader: byte pipe closed, %zu bytes dropped\n", total - sent);
            break;
        }
        if (room == -9000) sleep_ms(1);
    }
    return true;
}

bool FpgaReader::serve_commands() {
    RunningVisitor running(*this);
    IdleVisitor idle(*this);
    while (command_count_.try_wait()) {
        // An idle command earlier in the queue makes the rest idle commands:
        // a stop behind it must not interrupt a timer that is not running.
        iCmdVisitor& visitor = running_ ? static_cast<iCmdVisitor&>(running) : idle;
        if (!take_command()->accept(visitor)) return false;
    }
    return true;
}

int FpgaReader::begin(int ms) {
    // Before the device starts: a simulated device asks where its start's
    // bytes begin.
    if (ledger_) ledger_->stream_begins(read_total_);
    try {
        // Remembered only once written: a refused write is tried again at the
        // next start, even with the same time.
        if (ms != last_measure_time_ && gpx_.set_timer(static_cast<uint32_t>(ms)) == 0) last_measure_time_ = ms;
        if (prepare_) prepare_(1);
        gpx_.start_reading();
        return 0;
    } catch (const Exception& e) {
        log1().log_ee("FpgaReader: start failed: %s\n", e.what());
        return e.code();
    } catch (const std::exception& e) {
        log1().log_ee("FpgaReader: start failed: %s\n", e.what());
        return kUnknownFailure;
    }
}

void FpgaReader::fail(int code) {
    // No command may wait for this thread any more before the acceptor runs:
    // it may remove the pipe.
    finish();
    try {
        errors_.fpga_error(code);
    } catch (const Exception& e) {
        log1().log_ee("FpgaReader: error report failed: %s\n", e.what());
    } catch (const std::exception& e) {
        log1().log_ee("FpgaReader: error report failed: %s\n", e.what());
    } catch (...) {
        log1().log_ee("FpgaReader: error report failed\n");
    }
}

void FpgaReader::finish() {
    std::list<std::shared_ptr<iCmd>> left;
    {
        queue_lock_.wait();
        mt::SemaphoreGuard unlock(queue_lock_);
        ended_ = true;
        running_ = false;
        left.swap(queue_);
    }
    EndedVisitor ended;
    for (auto& command : left) command->accept(ended);
}

} // namespace device
