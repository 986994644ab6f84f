#include "dp/chain/ChainSettings.h"

namespace dp {

ChainSettings chain_settings_of(const TdcParams& tdc, const DldParams& dld, const DevParams& dev,
                                const DeviceSettings& settings, const FlimScanSettings& flim) {
    ChainSettings s;
    s.device_type = dev.device_type;
    s.format = tdc.input_format;
    s.timing = stream_timing(tdc);
    s.histogram_time_modulo = dev.histo_time_modulo;
    s.reference_measurement = tdc.ref_measure;
    s.chrono_depth = tdc.ref_measure && tdc.chrono_depth > 0 ? static_cast<uint64_t>(tdc.chrono_depth) : 0;
    s.rd_format = tdc.rd_format;
    s.burst_value = tdc.burst_value;
    s.burst_shift = tdc.burst_shift;
    s.burst_max_period = tdc.burst_max_period;
    s.window = dld.windows[0];
    s.shift_x = dld.shift_x;
    s.shift_y = dld.shift_y;
    s.binning_shift_x = dld.binning.x;
    s.binning_shift_y = dld.binning.y;
    s.pre_offset_x = dld.offset_x;
    s.pre_offset_y = dld.offset_y;
    dp::one::PointTransformationSettings& t = s.transformation;
    t.radial_strength = dld.transform.r_strength;
    t.x_stretch = dld.transform.stretch_x;
    t.y_stretch = dld.transform.stretch_y;
    t.x_centre = dld.transform.r_offset_x;
    t.y_centre = dld.transform.r_offset_y;
    t.x_pixel_size = dld.geometry.pix_size_x;
    t.y_pixel_size = dld.geometry.pix_size_y;
    t.radial_minimum = dld.transform.r_min;
    t.radial_factor = dld.transform.r_factor;
    t.rotation_angle = dld.transform.rotation_phi;
    s.geometry = position_geometry_of(dld);
    s.data_flow_off = tdc.data_flow_off;
    s.flim = flim;
    s.multi_hit_depth = dld.multi_hit_depth;
    s.bulk = {settings.debug_level, settings.save_bulk, settings.simulation, settings.bulk_file_name};
    return s;
}

} // namespace dp
