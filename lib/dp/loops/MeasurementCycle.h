#pragma once

#include <cstdint>

namespace dp {

class iLoopHost;

// Start and end of a measurement as the older loops see them in the stream:
// the loop is idle or measuring (started count 0 or 1). A start sign while
// measuring changes nothing. An end sign while idle changes nothing either,
// unless it ends a measurement the stream never started (unstarted_end_due).
class MeasurementCycle {
public:
    explicit MeasurementCycle(iLoopHost& host);

    bool started() const { return started_; }

    // Whether an end sign now ends a measurement: one started in the stream,
    // or one the device runs that the stream never started. `at_stop`: the
    // start ends where the processing stands, which ends only the first.
    bool end_due(bool at_stop = false) const;

    // At StartMeasure, or at StatBegin without one: when idle, starts the
    // measurement (the pipes hear of it, the stream runs, the device's event
    // count is 0) and returns true; the loop adds its own resets.
    bool start();

    // At the end sign, or a forced one: when an end is due, ends it (the stream
    // stops, TDC flag bit 0 is cleared when the start set it, the end counts
    // as reported, the device's event count is 0) and returns true. The loop
    // then does its own end steps and calls hand_over_and_report.
    bool end(bool at_stop = false);

    // hand_over_measurement, then the end notice to the control thread.
    void hand_over_and_report();

private:
    iLoopHost& host_;
    bool started_ = false;
};

// The idle watchdog of the 2DDLDHR loops, fed with every Nop word. Once the
// device has started a measurement whose stream never ends it (or never
// starts it), the end is handed over by itself after 65,537 Nops; a client
// word buffer that is full while no measurement is active is reported.
class IdleWatchdog {
public:
    static constexpr uint32_t kNopLimit = 65536;

    enum class Action { None, BufferFull, EndMeasurement };

    // Counts the Nop and says what follows.
    Action count_nop(iLoopHost& host);
    // count_nop, then the action: the buffer-full notifier, or the end marked
    // reported, hand_over_measurement and the end notice.
    void nop(iLoopHost& host);
    // At every end of a measurement.
    void reset() { nops_ = 0; }
    uint32_t nops() const { return nops_; }

private:
    uint32_t nops_ = 0;
};

} // namespace dp
