#pragma once

#include <cstdint>

#include "dp/channels/ChannelMaps.h"
#include "udps/cal/Xorshift32.h"

namespace dp {

// Delivers an event of a one-dimensional detector by the bridge map: not at
// all when its line is dead; otherwise to its line, then, walking away from
// it through each run of dead neighbours, a copy to every dead line with
// probability one half per step, so that a dead line's image shows no gap.
// `send(line)` delivers the event with its line replaced.
//
// Per event on the processing thread: no lock, no allocation.
template <class Send>
void deliver_bridged(const ChannelMaps& maps, uint32_t line, Send&& send) {
    if ((maps.line_flags(line) & kLineLive) == 0) return;
    send(line);
    // The generator is shared with the stochastic rounding of the pipes.
    const auto copy_drawn = [] { return udps::Xorshift32::next() > 0x80000000u; };
    for (uint64_t at = line; (maps.line_flags(at) & kNextLineDead) != 0;) {
        ++at;
        if (copy_drawn()) send(static_cast<uint32_t>(at));
    }
    for (uint64_t at = line; at > 0 && (maps.line_flags(at) & kPreviousLineDead) != 0;) {
        --at;
        if (copy_drawn()) send(static_cast<uint32_t>(at));
    }
}

} // namespace dp
