#pragma once

#include <chrono>

// How long a read waits, after a board's end marker came with packets
// missing, before it asks for them again: on a network that reorders, a
// packet overtaken by its end marker is not lost. The window follows what
// the reads measure: how long after its end marker a first-sent packet (no
// resend) still arrived, and first-sent packets that came only after their
// read had them from a resend (the wait was too short, by an unknown
// amount: the window doubles). It grows at once and shrinks slowly once
// packets come in time again, within a floor and a cap.
class ReorderWindow {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr Duration kFloor = std::chrono::milliseconds(2);
    static constexpr Duration kCap = std::chrono::milliseconds(25);

    Duration window() const { return window_; }
    // A first-sent packet arrived this long after its board's end marker.
    void overtaken_by(Duration lateness);
    // A first-sent packet came after its read had taken a resent copy.
    void copy_came_late();
    // A read ended; a read without a late packet lets the window shrink.
    void read_ended();

private:
    Duration window_ = kFloor;
    bool late_in_this_read_ = false;
};
