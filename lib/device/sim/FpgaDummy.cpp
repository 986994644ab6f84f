/*
 * Replays the words of a file from memory as a detector's stream, one start at a time. start()
 * picks the place in the file and resets the count, read_data() hands out bytes by the rule of the
 * current phase, and interrupt() ends delivery. Counting becomes AtCount when the last iteration
 * ends, and PastCount only once the ledger shows that the processing has caught up. start_offset_
 * and start_position_ mark the same byte, once in the stream and once in the file.
 */
#include "device/sim/FpgaDummy.h"

#include <algorithm>
#include <utility>

#include "core/Log1.h"
#include "device/sim/SimWordFile.h"
#include "vocabulary/shared/StartLedger.h"

namespace device {

CGPX_Dummy::FpgaDummy::FpgaDummy(const std::shared_ptr<CGPX_Dummy_::iFpgaIterationsListenerAcceptor>& acceptor,
                                 const std::string& file_name)
    : acceptor_(acceptor) {
    SimWordFile file = load_sim_word_file(file_name);
    if (file.stopped_at_line != 0)
        log1().log_ee("simulation data file %s: line %zu is not hexadecimal; replaying the %zu values before it\n",
                      file_name.c_str(), file.stopped_at_line, file.reads.size());

    wide_ = file.width == SimWordFile::Width::Bits64;
    cycle_ = CGPX_Dummy_::ReplayCycle(file.reads, wide_);
    if (wide_) {
        register29_ = std::make_unique<CGPX_Dummy_::Register29For64BitFiles>();
    } else {
        register29_ = std::make_unique<CGPX_Dummy_::Register29For32BitFiles>();
    }

    // Comes after the replay and register 29 are set up, because from here on the acceptor knows
    // this object; the destructor withdraws it.
    if (acceptor) acceptor->set_listener(this);
    set_ready();
}

CGPX_Dummy::FpgaDummy::~FpgaDummy() {
    if (auto acceptor = acceptor_.lock()) acceptor->remove_listener(this);
}

bool CGPX_Dummy::FpgaDummy::fpga_reset() {
    cycle_.seek(0);
    // The count goes on from a measurement's beginning.
    reset_finders();
    return true;
}

void CGPX_Dummy::FpgaDummy::reset_finders() {
    finder32_ = CGPX_Dummy_::EndOfStreamFinder32();
    // A position inside an 8-byte word means that its high half comes next: at byte 12, 12 % 8 is
    // 4. Callers must therefore seek first.
    finder64_ = CGPX_Dummy_::EndOfStreamFinder64(cycle_.position() % 8 != 0);
}

bool CGPX_Dummy::FpgaDummy::reg_set_impl(uint32_t address, uint32_t value) {
    if (address == kIterationsRegister) {
        // The register holds 16 bits.
        const int count = static_cast<int>(value & 0xFFFFu);
        iterations_ = count;
        if (auto acceptor = acceptor_.lock()) acceptor->set_iterations(count);
    }
    return true;
}

bool CGPX_Dummy::FpgaDummy::reg_get_impl(uint32_t address, uint32_t& value) {
    value = address == kRegisterSizeProbe ? register29_->value() : 0;
    return true;
}

void CGPX_Dummy::FpgaDummy::start() {
    if (ledger_ != nullptr) {
        if (start_ != 0) {
            const vocabulary::StartLedger::Resume resume = ledger_->resume();
            // The ledger speaks in stream offsets, the replay in file positions. If the last start
            // began at offset 1000 and position 200, an end at 1400 resumes at position 600,
            // provided at least 400 bytes were delivered. An offset outside the last start's bytes
            // cannot be mapped this way and leads to the file's beginning.
            if (resume.after_end && resume.offset >= start_offset_ && resume.offset - start_offset_ <= delivered_) {
                cycle_.seek(start_position_ + (resume.offset - start_offset_));
            } else {
                cycle_.seek(0);
            }
        }
        // Overwrites start_offset_, so the mapping above, which needs the last start's value, has
        // to be done first.
        start_ = ledger_->newest_start(start_offset_);
    }
    start_position_ = cycle_.position();
    delivered_ = 0;
    delivering_ = true;
    // Each start counts from where it begins: a measurement's beginning.
    remaining_ = iterations_;
    phase_ = remaining_ > 0 ? Phase::Counting : Phase::Nothing;
    reset_finders();
    caught_up_ = false;
}

void CGPX_Dummy::FpgaDummy::interrupt() {
    if (!delivering_) return;
    delivering_ = false;
    if (ledger_ != nullptr && start_ != 0) ledger_->stream_stopped_at(start_, start_offset_ + delivered_);
}

int CGPX_Dummy::FpgaDummy::read_data(void* buffer, int size) {
    const int word = wide_ ? 8 : 4;
    if (size < word || !delivering_) return 0;
    const uint64_t at = start_offset_ + delivered_;
    // A file replays at memory speed: without a bound the stream would run
    // up to the byte pipe's size ahead of the processing, and all of it
    // past a start's end would be replayed only to be dropped.
    if (ledger_ != nullptr && at >= ledger_->taken() + kMostAhead) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Rounds down to whole 32-bit values, so 510 bytes become 508. In a 64-bit file a read may
    // thus end between the halves of a word; finder64_ keeps the low half for the next read.
    const size_t count = static_cast<size_t>(size) / sizeof(uint32_t) * sizeof(uint32_t);
    size_t got = 0;
    switch (phase_) {
    case Phase::Counting: got = deliver_counting(out, count); break;
    case Phase::AtCount:
        if (!may_go_past_count(at)) return 0;
        phase_ = Phase::PastCount;
        got = deliver_past_count(out, count, at);
        break;
    case Phase::PastCount: got = deliver_past_count(out, count, at); break;
    case Phase::Nothing: return 0;
    }
    delivered_ += got;
    return static_cast<int>(got);
}

size_t CGPX_Dummy::FpgaDummy::deliver_counting(unsigned char* out, size_t count) {
    const size_t got = wide_ ? cycle_.copy_scanned(out, count,
                                                   [this](const uint32_t* values, size_t n) {
                                                       return finder64_.take(values, n, remaining_);
                                                   })
                             : cycle_.copy_scanned(out, count, [this](const uint32_t* values, size_t n) {
                                   return finder32_.take(values, n, remaining_);
                               });
    if (remaining_ == 0) {
        phase_ = Phase::AtCount;
        // read_data adds this read to delivered_ only afterwards, hence got here: 1000 + 512 + 40
        // puts the count's end at 1552.
        count_end_ = start_offset_ + delivered_ + got;
    }
    return got;
}

bool CGPX_Dummy::FpgaDummy::may_go_past_count(uint64_t at) {
    // Without a ledger nobody says that the processing wants more.
    if (ledger_ == nullptr) return false;
    if (ledger_->taken() < at) {
        caught_up_ = false;
        return false;
    }
    const Clock::time_point now = Clock::now();
    // The first read that finds everything taken only starts the clock. A read 4 ms later still
    // gets nothing; one after 10 ms or more may go on.
    if (!caught_up_) {
        caught_up_ = true;
        caught_up_at_ = now;
        return false;
    }
    if (now - caught_up_at_ < kSettle) return false;
    // The processing took the whole count and the start goes on: it wants
    // more of the stream than the count brought.
    last_end_ = count_end_;
    window_ = first_window();
    return true;
}

size_t CGPX_Dummy::FpgaDummy::deliver_past_count(unsigned char* out, size_t count, uint64_t at) {
    // PastCount is reached only through may_go_past_count, which refuses without a ledger, so
    // ledger_ is set here. It is asked only when the window is used up, so several ends taken
    // meanwhile enlarge the window once.
    if (at >= last_end_ + window_) {
        // Only an end the processing took past the last one moves the
        // window on.
        const vocabulary::StartLedger::Resume resume = ledger_->resume();
        if (!resume.after_end || resume.offset <= last_end_ || resume.offset > at) return 0;
        last_end_ = resume.offset;
        // With a pass of 1 MiB the window starts at 1344 KiB, grows to 10752 KiB and then stops at
        // 16384 KiB. The outer max matters for a file whose pass exceeds that cap: its window
        // stays at one pass plus kHeldBack instead of shrinking below it.
        window_ = std::max(first_window(), std::min(kWindowGrowth * window_, kMostAhead));
        if (at >= last_end_ + window_) return 0;
    }
    const size_t got = static_cast<size_t>(std::min<uint64_t>(count, last_end_ + window_ - at));
    cycle_.copy(out, got);
    return got;
}

} // namespace device
