/*
 * Copies the device's records into the settings the processings read, and works out the derived
 * values on the way. The timing, the position placement, the event placement and the word geometry
 * each have a helper. The delay-line part joins three of them and can also be made alone, while
 * the full settings add the timing and the plain copies. The functions only read the records they
 * are given, and return their results by value.
 */
#include "dp/ProcessingSettings.h"

#include "device/DeviceParams.h"
#include "dp/BinnedOffset.h"

namespace dp {

namespace {

StreamTiming stream_timing(const device::TdcParams& tdc) {
    StreamTiming t;
    // A start period of zero stands for one start-counter unit, so the field is not left at zero
    // by an unset period.
    t.start_period = tdc.current_start_period != 0 ? tdc.current_start_period : vocabulary::kStartCounterUnit;
    t.modulo = tdc.current_modulo;
    // Zero and negative exponents mean no shift. Without the test, -1 cast to unsigned would
    // become a huge shift count.
    t.time_binning_shift = tdc.soft_time_binning_exp > 0 ? static_cast<unsigned>(tdc.soft_time_binning_exp) : 0u;
    t.extended_time_range = tdc.extended_time_range;
    return t;
}

PositionGeometry position_geometry_of(const device::DldParams& dld) {
    PositionGeometry g;
    g.x_width = dld.field_shift_x;
    g.y_width = dld.field_shift_y;
    g.time_width = static_cast<uint32_t>(dld.field_shift_t);
    g.x_threshold = static_cast<int32_t>(dld.roi_block_x.offset);
    g.y_threshold = static_cast<int32_t>(dld.roi_block_y.offset);
    g.time_threshold = static_cast<int64_t>(dld.roi_block_t.offset);
    // The extents are taken over unchanged as the centres; nothing is halved here.
    g.x_centre = static_cast<int32_t>(dld.extent_x);
    g.y_centre = static_cast<int32_t>(dld.extent_y);
    return g;
}

PositionPlacement position_placement(const device::DldParams& d) {
    PositionPlacement p;
    p.x_binning = binning_shift_count(d.binning.x);
    p.y_binning = binning_shift_count(d.binning.y);
    // Widened before the addition, so the sum is formed in 64 bits. An offset of 100 and a shift
    // of -20 give 80.
    p.x_raw_offset = int64_t{d.offset_x} + d.shift_x;
    p.y_raw_offset = int64_t{d.offset_y} + d.shift_y;
    // The offset and the shift go into one call for data words, whereas the fields below bin each
    // of them alone.
    p.x_word_offset = binned_position_offset(d.offset_x, d.shift_x, d.binning.x);
    p.y_word_offset = binned_position_offset(d.offset_y, d.shift_y, d.binning.y);
    p.x_shift_offset = binned_offset(d.shift_x, d.binning.x);
    p.y_shift_offset = binned_offset(d.shift_y, d.binning.y);
    p.x_pre_offset = binned_offset(d.offset_x, d.binning.x);
    p.y_pre_offset = binned_offset(d.offset_y, d.binning.y);
    // Uses the lower limit of the first window only, with the x binning.
    p.ram_pixel_offset = ram_pixel_offset(d.windows[0].time_dif1_min, d.binning.x);
    return p;
}

// The histogram section's time offset and time modulo shift and fold the
// sums; the positions move by DLD:ShiftX and DLD:ShiftY. The second offset
// of each axis has no key.
DldEventPlacement event_placement(const device::DldParams& dld, const device::DevParams& dev) {
    DldEventPlacement p;
    p.time_shift = dev.histo_time_offset;
    // A modulo of zero or less is stored as 0; a plain cast would turn -1 into 4294967295.
    p.time_modulo = dev.histo_time_modulo > 0 ? static_cast<uint32_t>(dev.histo_time_modulo) : 0u;
    p.x_offsets[0] = dld.shift_x;
    p.y_offsets[0] = dld.shift_y;
    return p;
}

} // namespace

// The device record is needed beside the delay line's own, since the time shift and modulo of the
// events are kept there.
DelayLineSettings delay_line_settings(const device::DldParams& dld, const device::DevParams& dev) {
    DelayLineSettings d;
    d.windows = dld.windows;
    d.channel_roles = dld.channel_roles;
    d.rawdata_startctr_tolerance = dld.rawdata_startctr_tolerance;
    d.transform = dld.transform;
    d.geometry = dld.geometry;
    d.binning = dld.binning;
    d.positions = position_placement(dld);
    d.events = event_placement(dld, dev);
    d.words = position_geometry_of(dld);
    return d;
}

ProcessingSettings processing_settings(const device::TdcParams& tdc, const device::DldParams& dld,
                                       const device::DevParams& dev, const device::DeviceSettings& settings) {
    ProcessingSettings s;
    s.device_type = dev.device_type;
    s.input = tdc.input_format;
    s.output = tdc.output_format;
    s.new_signs = tdc.new_signs;
    s.time_tag_mode = tdc.time_tag;
    s.rd_format = tdc.rd_format;
    s.sd_format = dld.sd_format;
    s.multi_hit_depth = dld.multi_hit_depth;
    s.timing = stream_timing(tdc);
    // Kept signed and as configured, unlike the copy among the event values: -5 stays -5 here and
    // becomes 0 there.
    s.histogram_time_modulo = dev.histo_time_modulo;
    s.subdevice_mask = tdc.subdevice_mask;
    s.channel_index_pos = tdc.channel_index_pos;
    s.channel_stride = tdc.subdev_to_channel_stride;
    s.reference_measurement = tdc.ref_measure;
    s.chrono_stack = tdc.chrono_stack;
    s.chrono_depth = tdc.chrono_depth;
    s.chrono_references = tdc.ref_channels;
    s.burst_value = tdc.burst_value;
    s.burst_shift = tdc.burst_shift;
    s.burst_max_period = tdc.burst_max_period;
    s.edge_offsets_on = tdc.edge_offsets_on;
    // Copies the whole vector, so later changes to the device's record do not reach a running
    // processing.
    s.edge_offsets = tdc.edge_offsets;
    s.common_edge_offset = tdc.common_edge_offset;
    s.data_flow_off = tdc.data_flow_off;
    s.pulse_id_to_stream = dev.pulse_id_to_stream;
    s.pulse_id_latency = dev.pulse_id_latency;
    s.dca_single_delay = dev.dca_single_delay;
    s.dca_max_delay = dev.dca_max_delay;
    s.dld = delay_line_settings(dld, dev);
    // Filled by position, so the order must match the fields of Bulk. Two neighbours are both
    // flags, and swapping them would still compile.
    s.bulk = {settings.debug_level, settings.save_bulk, settings.simulation, settings.bulk_file_name};
    return s;
}

} // namespace dp
