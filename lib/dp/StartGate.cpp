#include "dp/StartGate.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Log1.h"
#include "vocabulary/shared/StartLedger.h"

namespace dp {

namespace {

constexpr int kTimeOut = -17;

} // namespace

StartGate::StartGate(Source source, vocabulary::EOMAcceptor& control, vocabulary::StartLedger& ledger)
    : source_(std::move(source)), control_(control), ledger_(ledger) {}

uint64_t StartGate::available() { return source_().available(); }

int StartGate::read(void* destination, size_t maximum, unsigned timeout_ms) {
    if (ending_) finish_ending();
    over_ = false;
    const unsigned slice = std::min(timeout_ms, kLookIntervalMs);
    if (running_ == 0) return read_between(destination, maximum, slice);
    if (ledger_.end_due(running_, consumed_)) {
        ending_ = true;
        ending_last_ = false;
        // Noted before anyone hears of the end: a replay asked at the next
        // start must find it.
        ledger_.ended_where_it_stood();
        return kEndStart;
    }
    return read_running(destination, maximum, slice);
}

int StartGate::read_running(void* destination, size_t maximum, unsigned timeout_ms) {
    const int n = source_().read(destination, maximum, timeout_ms);
    if (n > 0) {
        read_offset_ = consumed_;
        consumed_ += static_cast<uint64_t>(n);
        ledger_.taken(consumed_);
    }
    return n;
}

int StartGate::read_between(void* destination, size_t maximum, unsigned timeout_ms) {
    uint64_t first = 0;
    uint64_t newest = ledger_.newest_start(first);
    size_t limit = maximum;
    // The next start's bytes are known to begin at `first`: what lies
    // before is dropped, what follows is returned.
    if (newest > done_ && first > consumed_)
        limit = static_cast<size_t>(std::min<uint64_t>(maximum, first - consumed_));
    int n = 0;
    if (!(newest > done_ && first <= consumed_)) {
        n = source_().read(destination, limit, timeout_ms);
        if (n <= 0) return n;
        // Asked again: a start that began while the bytes were read has its
        // first byte among them or after them, never before.
        newest = ledger_.newest_start(first);
    }
    const uint64_t begin = consumed_;
    consumed_ += static_cast<uint64_t>(n);
    ledger_.taken(consumed_);
    if (newest <= done_ || first > consumed_) return kTimeOut;
    running_ = newest;
    const size_t dropped = static_cast<size_t>(std::max(first, begin) - begin);
    const size_t kept = static_cast<size_t>(n) - dropped;
    auto* bytes = static_cast<unsigned char*>(destination);
    if (kept != 0) std::memmove(bytes, bytes + dropped, kept);
    read_offset_ = begin + dropped;
    return kept != 0 ? static_cast<int>(kept) : kTimeOut;
}

bool StartGate::end_of_measure() {
    // Ends met after a start is over, in what a loop still held, belong to
    // no start.
    if (running_ == 0) return false;
    if (!ending_) ledger_.end_handed_over_at(cursor_ > 0 ? static_cast<uint64_t>(cursor_) : 0);
    if (!control_.end_of_measure()) return false;
    if (ending_) {
        ending_last_ = true;
    } else {
        over_ = true;
    }
    // A start ended where the processing stood begins the stream anew, even
    // when the loop's hand-over then was its last end.
    resumed_ = !ending_;
    close_start();
    return true;
}

void StartGate::start_ended_without_end() {
    if (running_ == 0) return;
    close_start();
    resumed_ = false;
    control_.start_ended_without_end();
}

void StartGate::finish_ending() {
    ending_ = false;
    if (ending_last_) return;
    if (running_ == 0) return;
    const uint64_t start = running_;
    close_start();
    resumed_ = false;
    const uint64_t left = source_().available();
    if (left != 0)
        log1().log_ii(
            "data processing: start %llu ended where the processing stood; %llu bytes of its stream were "
            "dropped\n",
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(left));
    control_.start_ended_without_end();
}

void StartGate::close_start() {
    done_ = running_;
    running_ = 0;
}

} // namespace dp
