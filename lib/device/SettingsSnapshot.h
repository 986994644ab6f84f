#pragma once

#include <array>
#include <cstdint>

#include "device/DeviceKeys.h"
#include "device/DeviceParams.h"

class IConfiguration;

namespace device {

// The settings a device takes from its configuration when it opens and again
// at every measurement start (with a non-zero debug level): each is parsed
// here, with its one default, so that the open and every start agree. Built
// whole from one state of the configuration and not changed afterwards.
//
// A new key of this kind costs its row in config/ConfigKeys.h, its field and
// read here, its store in store_snapshot (which the open and every start
// call), and its consumer.
struct SettingsSnapshot {
    // Window 0 from the "DLD:" keys; the six limits are numbers truncated
    // toward zero, so 100.9 is 100 and 2e1 is 20.
    vocabulary::DldWindow window;
    // The windows of a four-quadrant device, each from its own
    // "4QDLD:Q<i>_" keys; an absent key takes the window default, not the
    // "DLD:" window's value. Whole numbers only, as get_int reads them.
    std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> quadrant_windows{};
    // DLD:ShiftX and DLD:ShiftY, numbers truncated toward zero.
    int shift_x = 0;
    int shift_y = 0;
    vocabulary::DldGeometry geometry;
    int q_mask = device::keys::kQMask.fallback;
    // Under DLD:StretchOld the stretches are StretchX / 100 and StretchY / 100
    // (default 100) and only they and the radial values apply.
    bool stretch_old = false;
    vocabulary::DldTransformParams transform;
    int multi_hit_depth = 2; // DLD:MultiHitDepth, at most 5
    int start_divider = 0;
    uint32_t soft_time_binning = 1; // TDC:SoftTimeBinning as unsigned
    GpxTimingWords rw_timing;
    SimStartParams sim_start;
    bool chrono_stack = false;
    int chrono_depth = 0;
    int separation_number_i = 7000;
    int separation_number_r = 20000;
    int separation_number_g = 10000;
    uint16_t separation_timer = 100;
    int start_stop_rule = 0;
};

// What a measurement start writes again to the hardware of the settings it
// takes from the snapshot. These registers are written only at the open and
// at a start, so a value the previous start wrote is still there; the first
// start after the open (no previous snapshot) writes them all.
struct SnapshotChanges {
    bool rw_timing = true;     // GPX timing words
    bool start_divider = true; // TDC:Start_Divider
    bool windows = true;       // DLD windows
};

// What differs between the snapshot of the previous start and the new one.
SnapshotChanges changes(const SettingsSnapshot& before, const SettingsSnapshot& after);

// Reads the snapshot; nothing is reported, absent or unconvertible keys take
// their defaults.
SettingsSnapshot read_settings_snapshot(const IConfiguration& config);

// Stores the snapshot into the device's records, the same way at the open
// and at every start: start divider, the soft time-binning exponent
// `binning_exponent` (checked by the caller beforehand, see
// soft_time_binning_exponent: the open and a start refuse a bad value each
// with its own message), GPX timing words, simulated starts, geometry,
// transformation (see apply_transform), the DLD windows (on a four-quadrant
// `device_type` every window from its own keys, else window 0), the shifts
// and the pre-offsets, multi-hit depth, chrono stack, chrono depth (0 unless
// tdc.ref_measure), and the separation number of tdc.gpx_mode with the
// separation timer. The quadrant mask and the start-stop rule are not
// stored here: the open and a start take them differently.
void store_snapshot(const SettingsSnapshot& snapshot, int binning_exponent, int device_type, TdcParams& tdc,
                    DldParams& dld);

// Stores the snapshot's transformation values: the stretches and the radial
// values always, the rest only without DLD:StretchOld (they then keep their
// values).
void apply_transform(const SettingsSnapshot& snapshot, vocabulary::DldTransformParams& transform);

// The separation number of the GPX mode: I, R and G have one, every other
// mode 0.
int separation_number(const SettingsSnapshot& snapshot, int gpx_mode);

// Exponent p with 2^p == value, or error::BinningSet with `message`.
int soft_time_binning_exponent(uint32_t value, const char* message);

// The pre-offsets -(TimeDif1Min x stretch x) and -(TimeDif2Min x stretch y)
// of window 0, truncated toward zero.
void derive_pre_offsets(DldParams& dld);

} // namespace device
