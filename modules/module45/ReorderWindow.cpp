#include "modules/module45/ReorderWindow.h"

#include <algorithm>

constexpr ReorderWindow::Duration ReorderWindow::kFloor;
constexpr ReorderWindow::Duration ReorderWindow::kCap;

void ReorderWindow::overtaken_by(Duration lateness) {
    late_in_this_read_ = true;
    // Half again the lateness, so that the next such packet is waited for.
    const Duration wanted = lateness + lateness / 2;
    window_ = std::min(kCap, std::max(window_, wanted));
}

void ReorderWindow::copy_came_late() {
    late_in_this_read_ = true;
    window_ = std::min(kCap, 2 * window_);
}

void ReorderWindow::read_ended() {
    if (!late_in_this_read_) window_ = std::max(kFloor, window_ - window_ / 16);
    late_in_this_read_ = false;
}
