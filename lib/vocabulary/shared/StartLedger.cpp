/*
 * Keeps the number, first byte and ending of a device's starts. Values that belong together change
 * under the mutex, while end_due reads only atomics and so takes no lock.
 */
#include "vocabulary/shared/StartLedger.h"

namespace vocabulary {

uint64_t StartLedger::stream_begins(uint64_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++newest_;
    first_byte_ = offset;
    return newest_;
}

uint64_t StartLedger::newest_start(uint64_t& first_byte) const {
    std::lock_guard<std::mutex> lock(mutex_);
    first_byte = first_byte_;
    return newest_;
}

void StartLedger::end_handed_over_at(uint64_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    resume_ = {true, offset};
}

void StartLedger::ended_where_it_stood() {
    std::lock_guard<std::mutex> lock(mutex_);
    resume_ = {false, 0};
}

StartLedger::Resume StartLedger::resume() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resume_;
}

void StartLedger::request_end() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Before any start this stores 0, which end_due never matches.
    end_requested_for_ = newest_;
}

void StartLedger::stream_stopped_at(uint64_t start, uint64_t offset) {
    // The offset first: a processing that sees the start sees its offset.
    stopped_at_ = offset;
    stopped_start_ = start;
}

bool StartLedger::end_due(uint64_t start, uint64_t consumed) const {
    if (start == 0) return false;
    // A request ends the start whatever has been consumed.
    if (end_requested_for_.load() == start) return true;
    // Stopped at 4096, the start is due at 4096 consumed bytes but not at 4095.
    return stopped_start_.load() == start && consumed >= stopped_at_.load();
}

} // namespace vocabulary
