#include "device/threads/BufferFullSignalizer.h"

#include "device/iControlRunningIdle.h"

namespace device {

void BufferFullSignalizer::StateAction::signal(BufferFullSignalizer& owner) {
    // A refusal raises before the switch, so the next signal tries again.
    owner.control_.stop(iControlRunningIdle::kStopBufferFull);
    iState* expected = this;
    owner.current_.compare_exchange_strong(expected, &owner.ignore_);
}

} // namespace device
