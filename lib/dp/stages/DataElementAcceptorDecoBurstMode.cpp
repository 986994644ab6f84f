/*
 * Runs a small state machine per channel on the gap between successive hits. An idle tracker waits
 * for a long gap and then starts a sum; a running one adds close hits until the count reaches
 * value_, sends one hit and goes idle. The count rests at 1, since the hit that opens a burst is
 * already in it.
 */
#include "dp/stages/DataElementAcceptorDecoBurstMode.h"

#include <utility>

namespace dp::one {

namespace {

// A shift of 64 or more leaves nothing of the sum; a negative one is none.
uint32_t usable_shift(int32_t shift) {
    if (shift < 0) return 0;
    return shift > 64 ? 64u : static_cast<uint32_t>(shift);
}

} // namespace

template <class Base>
DataElementAcceptorDecoBurstMode<Base>::DataElementAcceptorDecoBurstMode(InitParam param)
    : Base(std::move(param.next)),
      max_period_(param.burst_max_period),
      value_(param.burst_value),
      shift_(usable_shift(param.burst_shift)) {}

// A negative maximum period admits no gap at all.
template <class Base>
bool DataElementAcceptorDecoBurstMode<Base>::gap_at_most_period(uint64_t gap) const {
    return max_period_ >= 0 && gap <= static_cast<uint64_t>(max_period_);
}

template <class Base>
bool DataElementAcceptorDecoBurstMode<Base>::gap_below_period(uint64_t gap) const {
    return max_period_ > 0 && gap < static_cast<uint64_t>(max_period_);
}

template <class Base>
void DataElementAcceptorDecoBurstMode<Base>::accept_tdc(const dp::TdcDataElement& element) {
    const uint32_t ch = element.channel;
    if (ch >= kChannels) {
        this->next().accept_tdc(element);
        return;
    }
    latest_start_counter_ = element.start_counter;
    latest_time_tag_ = element.time_tag;

    Tracker& tracker = trackers_[ch];
    const uint64_t t = element.time_data;
    // Unsigned, so a time earlier than the last one wraps to a huge gap and counts as long. The
    // first hit is measured from 0.
    const uint64_t gap = t - tracker.last_time;
    tracker.last_time = t;

    if (!tracker.running) {
        if (gap_at_most_period(gap)) return;
        tracker.sum = t;
        tracker.running = true;
        return;
    }
    // With a period of 500, a gap of exactly 500 neither opens a burst nor continues one. The hit
    // that breaks a burst does not open the next.
    if (!gap_below_period(gap)) {
        tracker.hits = 1;
        tracker.running = false;
        return;
    }
    tracker.sum += t;
    tracker.hits += 1;
    // The count is at least 2 here, so a value of 1, like 0 or below, sends nothing.
    if (value_ <= 0 || tracker.hits != static_cast<uint32_t>(value_)) return;

    dp::TdcDataElement burst{};
    burst.start_counter = latest_start_counter_;
    burst.channel = ch;
    // Times 1000, 1100, 1200 and 1300 with shift 2 give 4600 >> 2 = 1150. Shifting 64 bits by 64
    // is undefined, hence the test.
    burst.time_data = shift_ < 64 ? tracker.sum >> shift_ : 0;
    burst.time_tag = latest_time_tag_;
    tracker.hits = 1;
    tracker.running = false;
    this->next().accept_tdc(burst);
}

template <class Base>
std::string DataElementAcceptorDecoBurstMode<Base>::describe() const {
    return "[burst] -> " + this->next().describe();
}

template class DataElementAcceptorDecoBurstMode<dp::DataElementAcceptorDeco>;

} // namespace dp::one
