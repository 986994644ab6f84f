/*
 * Checks the shared flags first, then the start gate; a host without a gate counts as not resumed
 * after an end.
 */
#include "dp/loops/UnstartedEnd.h"

#include "dp/StartGate.h"
#include "dp/loops/LoopFlags.h"
#include "dp/loops/iLoopHost.h"

namespace dp {

bool unstarted_end_due(iLoopHost& host) {
    const LoopFlags flags(host.common(), host.processing_index());
    if (!flags.measurement_active() || flags.end_reported()) return false;
    const StartGate* gate = host.start_gate();
    return gate == nullptr || !gate->resumed_after_last_end();
}

} // namespace dp
