#include "dp/zero/ZeroSettings.h"

namespace dp {

DldWordSettings dld_word_settings(const PositionGeometry& g, const DldWordSettings& modes) {
    DldWordSettings d = modes;
    d.dif1_wrap_threshold = g.x_threshold;
    d.dif1_wrap_width = g.x_width;
    d.dif1_offset = g.x_centre;
    d.dif2_wrap_threshold = g.y_threshold;
    d.dif2_wrap_width = g.y_width;
    d.dif2_offset = g.y_centre;
    d.sum_offset = static_cast<uint64_t>(g.time_threshold);
    // A layout without a time field leaves the sum unwrapped.
    d.sum_wrap_width = g.time_width > 0 && g.time_width < 64 ? g.time_width : 64;
    return d;
}

ZeroSettings zero_settings_of(const ProcessingSettings& s) {
    ZeroSettings z;
    static_cast<StreamLayout&>(z) = s;
    z.debug_level = s.bulk.debug_level;
    z.multi_hit_depth = s.multi_hit_depth < 0 ? 0u : static_cast<unsigned>(s.multi_hit_depth);
    z.expected_subdevices = s.subdevice_mask > 0 ? static_cast<uint32_t>(s.subdevice_mask) & 0xFFFFu : 1u;
    z.look_ahead_depth = s.chrono_stack ? s.chrono_depth : 0;
    z.thread_shift = s.channel_index_pos < 0 ? 0u : static_cast<unsigned>(s.channel_index_pos);
    z.channel_stride = s.channel_stride;
    z.pulse_id_to_stream = s.pulse_id_to_stream;
    z.pulse_id_latency = s.pulse_id_latency;
    z.dca_bin = s.dca_single_delay < 0 ? 0u : static_cast<uint32_t>(s.dca_single_delay);
    z.dca_window = s.dca_max_delay < 0 ? 0u : static_cast<uint32_t>(s.dca_max_delay);
    z.burst_count = s.burst_value > 0 ? static_cast<uint32_t>(s.burst_value) : 0u;
    z.burst_shift = s.burst_shift < 0 ? 0u : s.burst_shift > 63 ? 63u : static_cast<unsigned>(s.burst_shift);
    z.burst_max_gap = s.burst_max_period < 0 ? 0u : static_cast<uint64_t>(s.burst_max_period);
    z.chrono_stack = s.chrono_stack;
    z.chrono_references = s.chrono_references;
    z.edge_offsets_on = s.edge_offsets_on;
    z.edge_offsets = s.edge_offsets;
    z.common_edge_offset = s.common_edge_offset;
    z.dld = s.dld;
    // Inputs in the delay-line layout carry coordinates in their data
    // words, placed by the position-field geometry as the chain's format
    // splitter places them.
    if (s.input.time_data_length == 0 && s.input.dif1_length != 0) {
        z.dld_words.data_word_mode = 1;
        // Sums are measured from the time threshold, as the chain measures
        // them; only an extended time range, whose prefix words carry the
        // high part, extends them instead.
        z.dld_words.sum_mode = s.timing.extended_time_range ? 0 : 1;
        z.dld_words = dld_word_settings(s.dld.words, z.dld_words);
    }
    return z;
}

} // namespace dp
