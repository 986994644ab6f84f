#pragma once

#include <chrono>

namespace device {

// Watches a stopped measurement for the end its stream still owes. A device
// whose stream stops, brings an end the data processing does not take, or
// has queued more than the processing can work through soon would otherwise
// keep the measurement open for ever or for minutes. Armed when a stop has
// been handled while an end is awaited; the end counts as missing once
// about a second has passed. Used on the control thread only.
class StreamEndGuard {
public:
    using Clock = std::chrono::steady_clock;

    // How long an end may take after the stop.
    static constexpr std::chrono::milliseconds kPatience{1000};

    // A guard already armed keeps its time: a second stop does not put the
    // end off.
    void arm(Clock::time_point now);
    void disarm() { armed_ = false; }
    bool armed() const { return armed_; }

    // Milliseconds until the end is missing, 0 when it is.
    unsigned ms_until_look(Clock::time_point now) const;
    // True once, when the end is overdue; the guard is then disarmed.
    bool end_missing(Clock::time_point now);

private:
    bool armed_ = false;
    Clock::time_point due_{};
};

} // namespace device
