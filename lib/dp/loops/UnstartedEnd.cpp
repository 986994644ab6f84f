#include "dp/loops/UnstartedEnd.h"

#include "dp/StartGate.h"
#include "dp/loops/LoopFlags.h"
#include "dp/loops/iLoopHost.h"

namespace dp {

bool unstarted_end_due_at_stop(iLoopHost& host) {
    const LoopFlags flags(host.common(), host.processing_index());
    return flags.measurement_active() && !flags.end_reported();
}

bool unstarted_end_due(iLoopHost& host) {
    if (!unstarted_end_due_at_stop(host)) return false;
    const StartGate* gate = host.start_gate();
    return gate == nullptr || !gate->resumed_after_last_end();
}

} // namespace dp
