/*
 * Parses the device settings out of a configuration into one value, compares two such values and
 * stores one into the device's records. read_settings_snapshot gathers the groups through the
 * small readers, changes tells which hardware groups differ, and store_snapshot copies the values
 * into TdcParams and DldParams. Reading touches no record, so a caller can check the binning value
 * with soft_time_binning_exponent before anything is stored. Within store_snapshot the order
 * counts, because the pre-offsets are derived from the window and the transformation stored just
 * before.
 */
#include "device/SettingsSnapshot.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "config/ReadNow.h"
#include "core/TruncateToInt.h"
#include "core/errors.h"
#include "device/DetectorConfigReaders.h"
#include "device/DeviceKeys.h"
#include "vocabulary/words/SharedKeys.h"

namespace device {

namespace {

namespace config_keys = config::keys;

constexpr int kMaxMultiHitDepth = 5;

vocabulary::DldWindow read_window(const IConfiguration& c) {
    // The six limits are keyed as floating-point numbers but held as int, so -3.7 becomes -3. The
    // timeout does not go through this step.
    const auto limit = [&](const config::Key<double>& key) { return truncate_to_int(config::read_now(c, key)); };
    vocabulary::DldWindow w;
    w.time_dif1_min = limit(config_keys::dld::kTimeDif1Min);
    w.time_dif1_max = limit(config_keys::dld::kTimeDif1Max);
    w.time_dif2_min = limit(config_keys::dld::kTimeDif2Min);
    w.time_dif2_max = limit(config_keys::dld::kTimeDif2Max);
    w.sum_dif_min = limit(config_keys::dld::kSumDifMin);
    w.sum_dif_max = limit(config_keys::dld::kSumDifMax);
    w.timeout = config::read_now(c, config_keys::dld::kTimeout);
    return w;
}

vocabulary::DldGeometry read_geometry(const IConfiguration& c) {
    const auto size = [&](const config::Key<std::int64_t>& key) {
        // The sizes are 64-bit in the configuration and int in the record; the detour through
        // double gives them the same narrowing as the window limits.
        return truncate_to_int(static_cast<double>(config::read_now(c, key)));
    };
    vocabulary::DldGeometry g;
    g.pix_size_x = config::read_now(c, config_keys::dld::kPixSizeX);
    g.pix_size_y = config::read_now(c, config_keys::dld::kPixSizeY);
    g.det_size_x = size(config_keys::dld::kDetSizeX);
    g.det_size_y = size(config_keys::dld::kDetSizeY);
    g.det_size_t = size(config_keys::dld::kDetSizeT);
    return g;
}

vocabulary::DldTransformParams read_transform(const IConfiguration& c, bool stretch_old) {
    vocabulary::DldTransformParams tr;
    // The same two keys carry a percentage in the old form and a plain factor in the new one: 150
    // means 1.5 here and 150 in the other branch. The fallbacks are passed in explicitly because
    // they depend on the form; an absent key gives a factor of 1.0 either way.
    if (stretch_old) {
        tr.stretch_x = config::read_now<double>(c, config_keys::dld::kStretchX, 100.0) / 100.0;
        tr.stretch_y = config::read_now<double>(c, config_keys::dld::kStretchY, 100.0) / 100.0;
    } else {
        tr.stretch_x = config::read_now<double>(c, config_keys::dld::kStretchX, 1.0);
        tr.stretch_y = config::read_now<double>(c, config_keys::dld::kStretchY, 1.0);
    }
    tr.stretch_boost = config::read_now(c, config_keys::dld::kStretchBoost);
    tr.stretch_boost_asy = config::read_now(c, config_keys::dld::kStretchBoostAsy);
    // Index i ties a side to its stretch key and its offset key, so the three arrays must keep the
    // same order. Reordering only one of them would put values on the wrong side without any
    // error.
    vocabulary::SideStretch* sides[8] = {&tr.xo_0,  &tr.xu_0,  &tr.yl_0,  &tr.yr_0,
                                         &tr.xo_45, &tr.xu_45, &tr.yl_45, &tr.yr_45};
    static constexpr config::Key<double> kStretchKeys[8] = {
        config_keys::dld::kStretchXo0,  config_keys::dld::kStretchXu0,  config_keys::dld::kStretchYl0,
        config_keys::dld::kStretchYr0,  config_keys::dld::kStretchXo45, config_keys::dld::kStretchXu45,
        config_keys::dld::kStretchYl45, config_keys::dld::kStretchYr45};
    static constexpr config::Key<double> kOffsetKeys[8] = {
        config_keys::dld::kOffsetXo0,  config_keys::dld::kOffsetXu0,  config_keys::dld::kOffsetYl0,
        config_keys::dld::kOffsetYr0,  config_keys::dld::kOffsetXo45, config_keys::dld::kOffsetXu45,
        config_keys::dld::kOffsetYl45, config_keys::dld::kOffsetYr45};
    for (std::size_t i = 0; i < 8; ++i) sides[i]->stretch = config::read_now(c, kStretchKeys[i]);
    for (std::size_t i = 0; i < 8; ++i) sides[i]->offset = config::read_now(c, kOffsetKeys[i]);
    tr.smear = config::read_now(c, config_keys::dld::kSmear);

    // A converted ini file of the previous key scheme names the radial
    // minimum in its older spelling; the current one wins when both stand.
    tr.r_min = c.find(config_keys::dld::kRMin.name) || !c.find(config_keys::dld::kRMinConverted.name)
                   ? config::read_now(c, config_keys::dld::kRMin)
                   : config::read_now(c, config_keys::dld::kRMinConverted);
    tr.r_factor = config::read_now(c, config_keys::dld::kRFactor);
    tr.r_strength = config::read_now(c, config_keys::dld::kRStrength);
    tr.r_cut = config::read_now(c, config_keys::dld::kRCut);
    tr.r_offset_x = config::read_now(c, config_keys::dld::kROffsetX);
    tr.r_offset_y = config::read_now(c, config_keys::dld::kROffsetY);
    tr.rotation_phi = config::read_now(c, config_keys::dld::kRotationPhi);
    return tr;
}

GpxTimingWords read_rw_timing(const IConfiguration& c) {
    // The cast keeps the low 16 bits, so a configured 65537 is stored as 1.
    const auto word = [&](const config::Key<int>& key) { return static_cast<uint16_t>(config::read_now(c, key)); };
    GpxTimingWords rw;
    rw.rdn1_start = word(config_keys::tdc::kRDN1Start);
    rw.rdn1_stop = word(config_keys::tdc::kRDN1Stop);
    rw.rdn2_start = word(config_keys::tdc::kRDN2Start);
    rw.rdn2_stop = word(config_keys::tdc::kRDN2Stop);
    rw.wrn1_start = word(config_keys::tdc::kWRN1Start);
    rw.wrn1_stop = word(config_keys::tdc::kWRN1Stop);
    rw.wrn2_start = word(config_keys::tdc::kWRN2Start);
    rw.wrn2_stop = word(config_keys::tdc::kWRN2Stop);
    return rw;
}

// The array index is the quadrant number in the key: element 0 is read from the keys that begin
// with 4QDLD:Q0_. The size of the array alone decides how many quadrants are read.
std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> read_quadrant_windows(const IConfiguration& c) {
    std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> windows{};
    for (std::size_t i = 0; i < windows.size(); ++i)
        read_dld_windows(windows[i], c,
                         vocabulary::shared_keys::kQuadrantPrefix + std::to_string(i) +
                             vocabulary::shared_keys::kQuadrantSeparator,
                         false);
    return windows;
}

// These keys are read as plain whole numbers, not by the typed view's
// conversion.
int read_plain_int(const IConfiguration& c, const config::Key<int>& key) { return c.get_int(key.name, key.fallback); }

SimStartParams read_sim_start(const IConfiguration& c) {
    SimStartParams sim;
    sim.start_count = read_plain_int(c, device::keys::kSimulStartCount);
    sim.start_period = read_plain_int(c, device::keys::kSimulStartPeriod);
    sim.start_delay = read_plain_int(c, device::keys::kSimulStartDelay);
    sim.train_count = read_plain_int(c, device::keys::kSimulTrainCount);
    sim.train_period = read_plain_int(c, device::keys::kSimulTrainPeriod);
    sim.start_mask = read_plain_int(c, device::keys::kSimulStartMask);
    return sim;
}

} // namespace

// Makes many separate lookups, so the fields agree with each other only if the configuration does
// not change during the call; a caller with a live one should pass a frozen copy.
SettingsSnapshot read_settings_snapshot(const IConfiguration& c) {
    SettingsSnapshot s;
    s.window = read_window(c);
    s.quadrant_windows = read_quadrant_windows(c);
    s.shift_x = truncate_to_int(config::read_now(c, config_keys::dld::kShiftX));
    s.shift_y = truncate_to_int(config::read_now(c, config_keys::dld::kShiftY));
    s.geometry = read_geometry(c);
    s.q_mask = read_plain_int(c, device::keys::kQMask);
    // Read ahead of the transformation because it decides how StretchX and StretchY are
    // understood. It stays in the snapshot since apply_transform needs it again.
    s.stretch_old = config::read_now<bool>(c, config_keys::dld::kStretchOld, false);
    s.transform = read_transform(c, s.stretch_old);
    // Only the upper side is limited: 9 becomes 5 and 3 stays 3.
    s.multi_hit_depth = std::min(config::read_now(c, config_keys::dld::kMultiHitDepth), kMaxMultiHitDepth);
    s.start_divider = config::read_now(c, config_keys::tdc::kStartDivider);
    // A negative number turns into a large unsigned one: -4 becomes 4294967292, which is no power
    // of two and is refused by soft_time_binning_exponent.
    s.soft_time_binning = static_cast<uint32_t>(config::read_now(c, config_keys::tdc::kSoftTimeBinning));
    s.rw_timing = read_rw_timing(c);
    s.sim_start = read_sim_start(c);
    s.chrono_stack = config::read_now(c, config_keys::tdc::kChronoStack);
    s.chrono_depth = config::read_now(c, config_keys::tdc::kChronoDepth);
    s.separation_number_i = config::read_now(c, config_keys::tdc::kSeparationNumberI);
    s.separation_number_r = config::read_now(c, config_keys::tdc::kSeparationNumberR);
    s.separation_number_g = config::read_now(c, config_keys::tdc::kSeparationNumberG);
    // Only the low 16 bits are kept, so 65636 becomes 100.
    s.separation_timer = static_cast<uint16_t>(config::read_now(c, config_keys::tdc::kSeparationTimer));
    s.start_stop_rule = config::read_now(c, config_keys::tdc::kStartStopRule);
    return s;
}

// The timing words are compared member by member, so a member added to GpxTimingWords has to be
// added here too, or a change to it alone would not be written to the hardware at the next start.
SnapshotChanges changes(const SettingsSnapshot& before, const SettingsSnapshot& after) {
    const GpxTimingWords& a = before.rw_timing;
    const GpxTimingWords& b = after.rw_timing;
    SnapshotChanges c;
    c.rw_timing = a.rdn1_start != b.rdn1_start || a.rdn1_stop != b.rdn1_stop || a.rdn2_start != b.rdn2_start ||
                  a.rdn2_stop != b.rdn2_stop || a.wrn1_start != b.wrn1_start || a.wrn1_stop != b.wrn1_stop ||
                  a.wrn2_start != b.wrn2_start || a.wrn2_stop != b.wrn2_stop;
    c.start_divider = before.start_divider != after.start_divider;
    // Both sets are compared whatever the device type is. A changed quadrant key therefore reports
    // the windows as changed even on a device that uses only window 0, which costs a repeated
    // write and nothing else.
    c.windows = before.window != after.window || before.quadrant_windows != after.quadrant_windows;
    return c;
}

void store_snapshot(const SettingsSnapshot& snapshot, int binning_exponent, int device_type, TdcParams& tdc,
                    DldParams& dld) {
    tdc.start_divider = snapshot.start_divider;
    tdc.soft_time_binning_exp = binning_exponent;
    tdc.rw_timing = snapshot.rw_timing;
    tdc.sim_start = snapshot.sim_start;

    dld.geometry = snapshot.geometry;
    // Has to come before derive_pre_offsets, which takes the stretches from the record and not
    // from the snapshot.
    apply_transform(snapshot, dld.transform);
    // A four-quadrant device takes every window, window 0 too, from its own
    // keys.
    if (device_type == vocabulary::kDevType4QDLD) {
        dld.windows = snapshot.quadrant_windows;
    } else {
        // The other windows of the record keep what they held.
        dld.windows[0] = snapshot.window;
    }
    dld.shift_x = snapshot.shift_x;
    dld.shift_y = snapshot.shift_y;
    // Needs both windows[0] and the transformation of this snapshot. Called any earlier, it would
    // work out the offsets from the values of the previous start.
    derive_pre_offsets(dld);

    dld.multi_hit_depth = snapshot.multi_hit_depth;
    tdc.chrono_stack = snapshot.chrono_stack;
    // ref_measure, like gpx_mode below, is taken from the record and not from the snapshot, so
    // both must be up to date before this function is called.
    tdc.chrono_depth = tdc.ref_measure ? snapshot.chrono_depth : 0;
    tdc.separation_number = separation_number(snapshot, tdc.gpx_mode);
    tdc.separation_timer = snapshot.separation_timer;
}

void apply_transform(const SettingsSnapshot& snapshot, vocabulary::DldTransformParams& transform) {
    const vocabulary::DldTransformParams& from = snapshot.transform;
    if (!snapshot.stretch_old) {
        transform = from;
        return;
    }
    // In the old form the boosts, the eight side values and the smear keep what the record held. A
    // new member of the transformation is carried by the whole assignment above, but needs its own
    // line here if it is to apply in the old form as well.
    transform.stretch_x = from.stretch_x;
    transform.stretch_y = from.stretch_y;
    transform.r_min = from.r_min;
    transform.r_offset_x = from.r_offset_x;
    transform.r_offset_y = from.r_offset_y;
    transform.r_factor = from.r_factor;
    transform.r_strength = from.r_strength;
    transform.rotation_phi = from.rotation_phi;
    transform.r_cut = from.r_cut;
}

int separation_number(const SettingsSnapshot& snapshot, int gpx_mode) {
    switch (gpx_mode) {
    case kGpxModeI: return snapshot.separation_number_i;
    case kGpxModeR: return snapshot.separation_number_r;
    case kGpxModeG: return snapshot.separation_number_g;
    default: return 0;
    }
}

int soft_time_binning_exponent(uint32_t value, const char* message) {
    // Exact test: only 2^p passes, and 0 (whose logarithm is undefined) fails.
    if (value == 0 || (value & (value - 1)) != 0) throw error::BinningSet(message);
    // Counts the shifts until nothing is left: 8 passes the test (8 & 7 is 0) and gives 3, 1 gives
    // 0, while 12 was refused because 12 & 11 is 8.
    int exponent = 0;
    while ((value >>= 1) != 0) ++exponent;
    return exponent;
}

// The offset cancels the stretched lower limit of window 0: a minimum of -200 at stretch 1.5 gives
// 300, and 101 at stretch 0.5 gives -50 (from -50.5). It has to be derived again whenever window 0
// or a stretch changes.
void derive_pre_offsets(DldParams& dld) {
    dld.offset_x = truncate_to_int(-(static_cast<double>(dld.windows[0].time_dif1_min) * dld.transform.stretch_x));
    dld.offset_y = truncate_to_int(-(static_cast<double>(dld.windows[0].time_dif2_min) * dld.transform.stretch_y));
}

} // namespace device
