#include "dp/zero/LoopSettings.h"

#include "device/BinnedOffset.h"
#include "dp/zero/LookAheadDepth.h"

namespace dp::zero {

PositionPlacement position_placement(const DldParams& d) {
    PositionPlacement p;
    p.x_binning = binning_shift_count(d.binning.x);
    p.y_binning = binning_shift_count(d.binning.y);
    p.x_raw_offset = int64_t{d.offset_x} + d.shift_x;
    p.y_raw_offset = int64_t{d.offset_y} + d.shift_y;
    p.x_second_layer_offset = binned_offset(d.shift_x, d.binning.x);
    p.y_second_layer_offset = binned_offset(d.shift_y, d.binning.y);
    p.x_word_offset = binned_position_offset(d.offset_x, d.shift_x, d.binning.x);
    p.y_word_offset = binned_position_offset(d.offset_y, d.shift_y, d.binning.y);
    p.ram_pixel_offset = ram_pixel_offset(d.windows[0].time_dif1_min, d.binning.x);
    return p;
}

LoopSettings::LoopSettings(const ZeroSettings& taken, size_t buffer_bytes, ZeroVariant variant)
    : ZeroSettings(taken),
      two(variant == ZeroVariant::Two),
      look_ahead(clamp_look_ahead_depth(taken.look_ahead_depth, buffer_bytes)) {
    derive();
}

void LoopSettings::take(const ZeroSettings& taken) {
    static_cast<ZeroSettings&>(*this) = taken;
    derive();
}

void LoopSettings::derive() {
    in = fields_of(input);
    out = fields_of(output);
    sorts = look_ahead > 0 && timing.extended_time_range;
    bursts = !two && burst_count != 0;
    chrono = chrono_stack;
    edge_offsets_used = edge_offsets_on && !edge_offsets.empty();
    positions = position_placement(dld);
}

} // namespace dp::zero
