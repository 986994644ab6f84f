#pragma once

#include <chrono>
#include <functional>
#include <utility>

// Watches a stopped measurement for the end its stream still owes. A device
// whose stream stops, or brings an end the data processing does not take,
// would otherwise keep the measurement open for ever. Armed when a stop has
// been handled while an end is awaited; the end counts as missing once
// about a second has passed and the processing has taken everything the
// reader handed it. Used on the control thread only.
class StreamEndGuard {
public:
    using Clock = std::chrono::steady_clock;
    // Whether the data processing has caught up with the stream and waits
    // for more.
    using CaughtUp = std::function<bool()>;

    // How long an end may take after the stop.
    static constexpr std::chrono::milliseconds kPatience{1000};
    // How often the processing is looked at again once that has passed.
    static constexpr std::chrono::milliseconds kLookAgain{40};

    explicit StreamEndGuard(CaughtUp caught_up) : caught_up_(std::move(caught_up)) {}

    // A guard already armed keeps its time: a second stop does not put the
    // end off.
    void arm(Clock::time_point now);
    void disarm() { armed_ = false; }
    bool armed() const { return armed_; }

    // Milliseconds until the next look, 0 when it is due.
    unsigned ms_until_look(Clock::time_point now) const;
    // At a look: true when the end is overdue and the processing has caught
    // up; otherwise the next look is set.
    bool end_missing(Clock::time_point now);

private:
    CaughtUp caught_up_;
    bool armed_ = false;
    Clock::time_point next_look_{};
};
