/*
 * Keeps the host's settings together with the field layouts and flags computed from them,
 * recomputing these whenever new settings are taken.
 */
#include "dp/zero/LoopSettings.h"

#include "dp/zero/LookAheadDepth.h"

namespace dp::zero {

LoopSettings::LoopSettings(const ZeroSettings& taken, size_t buffer_bytes, ZeroVariant variant)
    : ZeroSettings(taken),
      two(variant == ZeroVariant::Two),
      look_ahead(clamp_look_ahead_depth(taken.look_ahead_depth, buffer_bytes)) {
    derive();
}

void LoopSettings::take(const ZeroSettings& taken) {
    // Assigns the base part only; the const members two and look_ahead keep their constructed
    // values.
    static_cast<ZeroSettings&>(*this) = taken;
    derive();
}

void LoopSettings::derive() {
    in = fields_of(input);
    out = fields_of(output);
    // Tests the clamped depth, not the host's: a setting of -1 became 0, so nothing is sorted.
    sorts = look_ahead > 0 && timing.extended_time_range;
    bursts = !two && burst_count != 0;
    chrono = chrono_stack;
    edge_offsets_used = edge_offsets_on && !edge_offsets.empty();
}

} // namespace dp::zero
