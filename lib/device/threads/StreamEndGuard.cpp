#include "device/threads/StreamEndGuard.h"

namespace device {

void StreamEndGuard::arm(Clock::time_point now) {
    if (armed_) return;
    armed_ = true;
    due_ = now + kPatience;
}

unsigned StreamEndGuard::ms_until_look(Clock::time_point now) const {
    if (now >= due_) return 0;
    // Rounded up, so that the wait does not end just before the look is due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
    return static_cast<unsigned>(left.count());
}

bool StreamEndGuard::end_missing(Clock::time_point now) {
    if (!armed_ || now < due_) return false;
    armed_ = false;
    return true;
}

} // namespace device
