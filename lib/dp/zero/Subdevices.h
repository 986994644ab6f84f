#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vocabulary/words/TimeBase.h"

namespace dp::zero {

// value << shift; 0 once the shift passes the 64 bits.
inline uint64_t shifted(uint64_t value, unsigned shift) { return shift >= 64 ? 0 : value << shift; }

// What the sign-counter epochs add above a field of `width` bits: the
// latched count when the field's top bit is set (the value was latched
// before the count moved on), the current count otherwise. A field of 64
// bits leaves no room and gets nothing.
struct EpochExtension {
    uint64_t top;
    uint64_t low;
    uint64_t high;

    EpochExtension(uint64_t epoch, uint64_t latch, unsigned width)
        : top(width >= 1 && width <= 64 ? uint64_t{1} << (width - 1) : 0),
          low(shifted(epoch, width)),
          high(shifted(latch, width)) {}

    uint64_t added_to(uint64_t value) const { return value + ((value & top) != 0 ? high : low); }
};

// What the stream keeps per subdevice (0 to 15), and which subdevice its
// words belong to now: the master-reset count, the sign-counter epoch and
// its latch, the two start-counter epochs of the 8-bit scheme and the
// count of stray DummyNops.
class Subdevices {
public:
    static constexpr size_t kCount = 16;
    using MasterResets = std::array<uint32_t, kCount>;

    uint32_t current() const { return current_; }

    // SubDeviceNumberFollow: the next word is the subdevice's number; a
    // second sign in a row gives subdevice 0 instead.
    bool number_follows() const { return number_follows_; }
    void number_sign() {
        if (number_follows_) {
            number_follows_ = false;
            current_ = 0;
        } else {
            number_follows_ = true;
        }
    }
    void take_number(uint64_t word) {
        const uint64_t value = word & 0xFFFFFFFFu;
        current_ = value <= 15 ? static_cast<uint32_t>(value) : 0;
        number_follows_ = false;
    }

    // A stream that begins anew: everything but the master-reset counts
    // (the device's, which only the client clears) as at construction.
    void forget_stream() {
        const MasterResets kept = master_resets_;
        *this = Subdevices{};
        master_resets_ = kept;
    }

    // MasterRst: the count goes on, the epochs start again.
    void master_reset() {
        const uint32_t s = current_;
        ++master_resets_[s];
        epoch_[s] = 0;
        latch_[s] = 0;
        start_epoch1_[s] = 0;
        start_epoch2_[s] = 0;
    }
    uint32_t master_resets() const { return master_resets_[current_]; }
    // All counts, for the host to clear on the client's request.
    MasterResets& master_reset_counts() { return master_resets_; }

    // StartMeasure: the sign-counter epochs start again, and the
    // start-counter epochs too when the words carry TDC hits.
    void start(bool start_counters) {
        const uint32_t s = current_;
        epoch_[s] = 0;
        latch_[s] = 0;
        if (start_counters) {
            start_epoch1_[s] = 0;
            start_epoch2_[s] = 0;
        }
    }

    void rising_edge() { latch_[current_] = epoch_[current_]; }
    void falling_edge() { ++epoch_[current_]; }
    uint64_t epoch() const { return epoch_[current_]; }
    EpochExtension epochs(unsigned width) const { return EpochExtension(epoch_[current_], latch_[current_], width); }

    // The 8-bit start-counter scheme: the time a start counter stands for,
    // its wraps counted by what the previous one was.
    uint64_t start_counter_time(uint64_t start_counter) {
        const uint32_t s = current_;
        const uint64_t p = previous_start_counter_;
        if (start_counter < 20 && p > 230)
            ++start_epoch1_[s];
        else if (start_counter > 230 && p < 20)
            start_epoch1_[s] = start_epoch2_[s];
        else if (start_counter >= 50 && p < 50)
            start_epoch2_[s] = start_epoch1_[s];
        const uint64_t e = start_counter < 128 ? start_epoch1_[s] : start_epoch2_[s];
        previous_start_counter_ = start_counter;
        return ((e << 8) + start_counter) * vocabulary::kStartCounterUnit;
    }

    // A DummyNop while the subdevice is not started but another has ended:
    // true for every one past the limit, and the count starts again.
    bool stray_dummy_nop_past_limit() {
        if (++bad_acquisitions_[current_] <= kBadAcquisitionLimit) return false;
        bad_acquisitions_[current_] = 0;
        return true;
    }

private:
    static constexpr uint32_t kBadAcquisitionLimit = 10000;

    uint32_t current_ = 0;
    bool number_follows_ = false;
    MasterResets master_resets_{};
    std::array<uint64_t, kCount> epoch_{};
    std::array<uint64_t, kCount> latch_{};
    std::array<uint64_t, kCount> start_epoch1_{};
    std::array<uint64_t, kCount> start_epoch2_{};
    std::array<uint32_t, kCount> bad_acquisitions_{};
    uint64_t previous_start_counter_ = 0;
};

} // namespace dp::zero
