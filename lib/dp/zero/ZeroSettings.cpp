#include "dp/zero/ZeroSettings.h"

#include "dp/PositionGeometry.h"

namespace dp {

DldWordSettings dld_word_settings(const DldParams& dld, const DldWordSettings& modes) {
    const PositionGeometry g = position_geometry_of(dld);
    DldWordSettings d = modes;
    d.dif1_wrap_threshold = g.x_threshold;
    d.dif1_wrap_width = g.x_width;
    d.dif1_offset = g.x_centre;
    d.dif2_wrap_threshold = g.y_threshold;
    d.dif2_wrap_width = g.y_width;
    d.dif2_offset = g.y_centre;
    d.sum_offset = static_cast<uint64_t>(g.time_threshold);
    // A layout without a time field leaves the sum unwrapped.
    d.sum_wrap_width = dld.field_shift_t > 0 && dld.field_shift_t < 64 ? static_cast<unsigned>(dld.field_shift_t)
                                                                       : 64;
    return d;
}

ZeroSettings zero_settings_of(const TdcParams& tdc, const DldParams& dld, const DevParams& dev,
                              const DeviceSettings& settings) {
    ZeroSettings z;
    z.device_type = dev.device_type;
    z.input = tdc.input_format;
    z.output = tdc.output_format;
    z.new_signs = tdc.new_signs;
    z.time_tag_mode = tdc.time_tag;
    z.rd_format = tdc.rd_format;
    z.sd_format = dld.sd_format;
    z.debug_level = settings.debug_level;
    z.multi_hit_depth = dld.multi_hit_depth < 0 ? 0u : static_cast<unsigned>(dld.multi_hit_depth);
    z.expected_subdevices = tdc.subdevice_mask > 0 ? static_cast<uint32_t>(tdc.subdevice_mask) & 0xFFFFu : 1u;
    z.look_ahead_depth = tdc.chrono_stack ? tdc.chrono_depth : 0;
    z.timing = stream_timing(tdc);
    z.thread_shift = tdc.channel_index_pos < 0 ? 0u : static_cast<unsigned>(tdc.channel_index_pos);
    z.channel_stride = tdc.subdev_to_channel_stride;
    z.pulse_id_to_stream = dev.pulse_id_to_stream;
    z.pulse_id_latency = dev.pulse_id_latency;
    z.dca_bin = dev.dca_single_delay < 0 ? 0u : static_cast<uint32_t>(dev.dca_single_delay);
    z.dca_window = dev.dca_max_delay < 0 ? 0u : static_cast<uint32_t>(dev.dca_max_delay);
    z.burst_count = tdc.burst_value > 0 ? static_cast<uint32_t>(tdc.burst_value) : 0u;
    z.burst_shift = tdc.burst_shift < 0 ? 0u : tdc.burst_shift > 63 ? 63u : static_cast<unsigned>(tdc.burst_shift);
    z.burst_max_gap = tdc.burst_max_period < 0 ? 0u : static_cast<uint64_t>(tdc.burst_max_period);
    z.chrono_stack = tdc.chrono_stack;
    z.chrono_references = tdc.ref_channels;
    z.edge_offsets_on = tdc.edge_offsets_on;
    z.edge_offsets = tdc.edge_offsets;
    z.common_edge_offset = tdc.common_edge_offset;
    z.dld = dld;
    z.placement = placement_of(dld, dev);
    // Inputs in the delay-line layout carry coordinates in their data
    // words, placed by the position-field geometry as the chain's format
    // splitter places them.
    if (tdc.input_format.time_data_length == 0 && tdc.input_format.dif1_length != 0) {
        z.dld_words.data_word_mode = 1;
        // Sums are measured from the time threshold, as the chain measures
        // them; only an extended time range, whose prefix words carry the
        // high part, extends them instead.
        z.dld_words.sum_mode = tdc.extended_time_range ? 0 : 1;
        z.dld_words = dld_word_settings(dld, z.dld_words);
    }
    return z;
}

} // namespace dp
