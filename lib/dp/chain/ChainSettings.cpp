/*
 * Gathers the nested processing settings and the FLIM scanner's into the one flat value a chain is
 * built from, mostly by plain copying under other names.
 */
#include "dp/chain/ChainSettings.h"

namespace dp {

ChainSettings chain_settings_of(const ProcessingSettings& p, const vocabulary::FlimScanSettings& flim) {
    ChainSettings s;
    s.device_type = p.device_type;
    s.format = p.input;
    s.timing = p.timing;
    s.histogram_time_modulo = p.histogram_time_modulo;
    s.reference_measurement = p.reference_measurement;
    // Testing for a positive depth before the cast gives 0 for a negative one; cast directly, -1
    // would become 2^64 - 1.
    s.chrono_depth = p.reference_measurement && p.chrono_depth > 0 ? static_cast<uint64_t>(p.chrono_depth) : 0;
    s.rd_format = p.rd_format;
    s.burst_value = p.burst_value;
    s.burst_shift = p.burst_shift;
    s.burst_max_period = p.burst_max_period;
    const DelayLineSettings& dld = p.dld;
    // Only the first window reaches the chain.
    s.window = dld.windows[0];
    s.positions = dld.positions;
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
    // The chain's geometry comes from dld.words; dld.geometry supplies just the two pixel sizes
    // above.
    s.geometry = dld.words;
    s.data_flow_off = p.data_flow_off;
    s.flim = flim;
    s.multi_hit_depth = p.multi_hit_depth;
    s.bulk = p.bulk;
    return s;
}

} // namespace dp
