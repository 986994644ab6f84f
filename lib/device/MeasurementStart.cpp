#include "device/MeasurementStart.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cam/CameraKeys.h"
#include "cam/ConvolutionMask.h"
#include "cam/ICMOS.h"
#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "config/ReadNow.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/DeferredSettings.h"
#include "device/DetectorConfigReaders.h"
#include "device/DeviceKeys.h"
#include "device/SensorProgramming.h"
#include "device/SettingsSnapshot.h"
#include "device/gpx/iGpx.h"
#include "device/iDLD.h"
#include "device/iTransformation.h"

namespace device {

namespace {

// The keys read at every start come from a snapshot of the reloaded
// configuration, parsed as at the open; the keys read only when their text
// changed are read here from the configuration, so that a value a client set
// meanwhile stays until the file changes it.
namespace config_keys = config::keys;

// Reads an unsigned key into a field of another type when its text changed.
template <class T>
void read_uint_field_if_changed(const IConfiguration& config, const std::string& key, T& field) {
    auto value = static_cast<unsigned int>(field);
    if (config.read_uint_if_changed(key, value)) field = static_cast<T>(value);
}

uint32_t r_adj_of_chip(const TdcParams& tdc, std::size_t chip) {
    return chip < tdc.r_adj.size() ? tdc.r_adj[chip] : kDefaultRAdj;
}

// Rows read at every non-zero level: edge masks, burst period, DCA delays.
// The edge masks are read by the corrections, and all of them by the
// processing thread's copy of the settings, under the device lock.
void reread_edges_and_delays(ReapplyContext& ctx) {
    const IConfiguration& c = ctx.config;
    ctx.device_lock.locked([&] {
        c.read_uint_if_changed(config_keys::tdc::kStopRisingEdgeMask.name, ctx.tdc.stop_rising_edge_mask);
        c.read_uint_if_changed(config_keys::tdc::kStopFallingEdgeMask.name, ctx.tdc.stop_falling_edge_mask);
        read_uint_field_if_changed(c, config_keys::tdc::kBurstMaxPeriod.name, ctx.tdc.burst_max_period);
        read_uint_field_if_changed(c, config_keys::dca::kSingleDelay.name, ctx.dev.dca_single_delay);
        read_uint_field_if_changed(c, config_keys::dca::kMaxDelay.name, ctx.dev.dca_max_delay);
        return 0;
    });
}

void reapply_convolution_mask(ReapplyContext& ctx) {
    const IConfiguration& c = ctx.config;
    if (!c.is_changed(cam::keys::kConvolutionMask)) return;
    const std::string text = c.get_string(cam::keys::kConvolutionMask, "");
    if (text.empty()) return;
    if (ctx.sensor == nullptr) {
        // Nothing to program: the kernel only means something to a sensor.
        log1().log_d1("CMOS:ConvolutionMask changed, but the device has no camera sensor\n");
        return;
    }
    cam::ConvolutionMask mask{};
    cam::parse_convolution_mask(text, mask);
    // 0 here, not the 1 of the blob parameters.
    apply_convolution_mask(*ctx.sensor, mask, c.get_int(cam::keys::kSmootherShift2, 0));
}

// Common shift, channel shifts and channel-mask bytes, under the device lock.
void reread_channel_settings(ReapplyContext& ctx) {
    const IConfiguration& c = ctx.config;
    TdcParams& tdc = ctx.tdc;
    ctx.device_lock.locked([&] {
        c.read_int_if_changed(config_keys::tdc::kCommonShift.name, tdc.common_shift);
        return 0;
    });

    c.apply_bool_if_changed(device::keys::kPulseIdToStream, [&](bool to_stream) {
        ctx.device.set_pulse_id(to_stream ? 1 : 0, ctx.dev.pulse_id_latency);
    });
    c.apply_if_changed(device::keys::kPulseIdLatency,
                       [&](int latency) { ctx.device.set_pulse_id(ctx.dev.pulse_id_to_stream, latency); });

    ctx.device_lock.locked([&] {
        tdc.channel_shifts.resize(static_cast<std::size_t>(std::max(tdc.channel_count, 0)), 0);
        for (std::size_t n = 0; n < tdc.channel_shifts.size(); ++n)
            c.read_int_if_changed(config_keys::tdc::kCh + std::to_string(n), tdc.channel_shifts[n]);

        bool changed = c.is_changed(config_keys::tdc::kChmask);
        for (uint32_t k = 4; k < tdc.gpx_count; ++k)
            changed = c.is_changed(config_keys::tdc::kChmask + std::to_string(k)) || changed;
        if (changed) {
            tdc.channel_masks.clear();
            const auto v = static_cast<uint64_t>(config::read_now<std::int64_t>(c, config_keys::tdc::kChmask, 0));
            for (unsigned byte = 0; byte < 4; ++byte)
                tdc.channel_masks.push_back(static_cast<uint8_t>(v >> (8 * byte)));
            for (uint32_t k = 4; k < tdc.gpx_count; ++k)
                tdc.channel_masks.push_back(
                    static_cast<uint8_t>(config::read_now<int>(c, config_keys::tdc::kChmask + std::to_string(k), 0)));
        }
        return 0;
    });
}

void reapply_resistors(ReapplyContext& ctx) {
    if (ctx.i2c == nullptr) return;
    const IConfiguration& c = ctx.config;
    I2cSettings& i2c = ctx.settings.i2c;
    const int count = c.get_int(device::keys::kResCount, 0);
    const int size = std::clamp(count, 0, kMaxResistorEntries);
    if (size != count)
        log1().log_ee("I2C:ResCount %d is out of range 0..%d, using %d\n", count, kMaxResistorEntries, size);
    if (size == 0) {
        ctx.device_lock.locked([&] {
            i2c.resistor_count = 0;
            return 0;
        });
        return;
    }

    // Built aside and stored under the device lock: a client's potentiometer
    // call reads the table meanwhile.
    std::vector<ResistorEntry> resistors = ctx.device_lock.locked([&] { return i2c.resistors; });
    resistors.resize(static_cast<std::size_t>(size));
    const int burst = ctx.tdc.burst_value;
    for (std::size_t i = 0; i < resistors.size(); ++i) {
        ResistorEntry& entry = resistors[i];
        const std::string key = device::keys::kResPrefix + std::to_string(i);
        entry.address = c.get_int(key + device::keys::kResAddressSuffix, 0);
        if (static_cast<unsigned>(entry.address) > 127) continue;
        const std::string type = c.get_string(key + device::keys::kResTypeSuffix, "DS3902");
        if (type == "DS3902") entry.kind = 0;
        if (type == "DS1805") entry.kind = 1;
        if (burst < 1 || i > 3) {
            c.read_int_if_changed(key + device::keys::kResValue0Suffix, entry.value0);
            c.read_int_if_changed(key + device::keys::kResValue1Suffix, entry.value1);
        } else {
            c.read_int_if_changed(key + device::keys::kResBurstSuffix + std::to_string(burst), entry.value0);
        }
    }
    ctx.device_lock.locked([&] {
        i2c.resistor_count = static_cast<unsigned>(size);
        i2c.resistors = resistors;
        return 0;
    });

    for (const ResistorEntry& entry : resistors) {
        const int values[2] = {entry.value0, entry.value1};
        for (unsigned r = 0; r < 2; ++r) {
            if (values[r] >= 0 && (entry.kind == 1 || ctx.settings.debug_level > 5))
                set_resistor(ctx.i2c, entry.kind, static_cast<unsigned>(entry.address), r,
                             static_cast<unsigned>(values[r]), ctx.sleep);
        }
    }
}

void reapply_corrections(ReapplyContext& ctx) {
    std::vector<int> shifts;
    std::vector<uint8_t> masks;
    ctx.device_lock.locked([&] {
        shifts = ctx.tdc.channel_shifts;
        masks = ctx.tdc.channel_masks;
        return 0;
    });
    // Takes the device lock itself.
    ctx.device.set_corrections(shifts, &masks);
}

// What the hardware writes of a start take from the records once the
// snapshot is stored.
struct StoredSnapshot {
    std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> windows;
    bool quadrants = false;
};

// Stores the snapshot as the open does, under the device lock: client calls
// (start period, bin size, corrections) and the processing thread's copy of
// the settings read these meanwhile; the hardware gets copies. Unlike the
// open, a start takes the quadrant mask, and the start-stop rule only with
// TDC:Ext_Gpx_Start on.
StoredSnapshot store_snapshot_at_start(ReapplyContext& ctx, const SettingsSnapshot& snapshot, int binning_exponent) {
    return ctx.device_lock.locked([&] {
        store_snapshot(snapshot, binning_exponent, ctx.dev.device_type, ctx.tdc, ctx.dld);
        ctx.dld.q_mask = snapshot.q_mask;
        if (ctx.tdc.ext_gpx_start) ctx.tdc.start_stop_rule = snapshot.start_stop_rule;
        return StoredSnapshot{ctx.dld.windows, ctx.dev.device_type == vocabulary::kDevType4QDLD};
    });
}

// Refusals of the timing and window writers are reported by the writers; the
// start goes on. A client may set other simulated starts between two
// starts, so they are written every time.
void write_timing_and_windows(ReapplyContext& ctx, const SettingsSnapshot& snapshot, const SnapshotChanges& changed,
                              const StoredSnapshot& stored) {
    if (snapshot.start_divider != 0 && changed.start_divider)
        ctx.gpx.set_start_divider(static_cast<uint32_t>(snapshot.start_divider));

    const SimStartParams& sim = snapshot.sim_start;
    if (changed.rw_timing) set_gpx_timing(ctx.fpga, snapshot.rw_timing);
    ctx.device.set_start_sim_params(static_cast<unsigned>(sim.start_count), static_cast<unsigned>(sim.start_period),
                                    static_cast<unsigned>(sim.start_delay), sim.train_count, sim.train_period,
                                    sim.start_mask);

    if (!changed.windows) return;
    apply_dld_window(ctx.fpga, stored.windows[0], 0);
    if (stored.quadrants) {
        for (int q = 1; q < 4; ++q) apply_dld_window(ctx.fpga, stored.windows[static_cast<std::size_t>(q)], q);
    }
}

void write_rule_and_separation(ReapplyContext& ctx) {
    const TdcParams& tdc = ctx.tdc;
    const I2cSettings& i2c = ctx.settings.i2c;
    if (tdc.ext_gpx_start && ctx.i2c != nullptr && i2c.start_stop_rule_module_present) {
        static constexpr unsigned kRuleValues[] = {160, 200, 230};
        if (tdc.start_stop_rule < 0 || tdc.start_stop_rule > 2)
            throw error::NotImplemented("DLD[1000]: Not implemented");
        set_resistor(ctx.i2c, 1, static_cast<unsigned>(i2c.start_stop_rule_module_address), 0,
                     kRuleValues[tdc.start_stop_rule], ctx.sleep);
    }
    // The start-period query of a client reads and writes the start period
    // meanwhile.
    const auto [start_period, number, timer] = ctx.device_lock.locked([&] {
        return std::make_tuple(tdc.current_start_period, tdc.separation_number, tdc.separation_timer);
    });
    ctx.gpx.set_time_range_extender(start_period, static_cast<uint32_t>(number), timer);
}

// Rows of the levels above 1, in their order.
void reapply_full_list(ReapplyContext& ctx) {
    const SettingsSnapshot snapshot = read_settings_snapshot(ctx.config);
    const SnapshotChanges changed = ctx.last_snapshot.has_value() ? changes(*ctx.last_snapshot, snapshot)
                                                                  : SnapshotChanges{};
    reapply_convolution_mask(ctx);
    reread_channel_settings(ctx);
    reapply_resistors(ctx);
    reapply_corrections(ctx);

    // Refused before any of the snapshot is stored or written, so that a
    // refused start leaves the records and the hardware with one start's
    // settings, not a mix of two.
    const int binning_exponent =
        soft_time_binning_exponent(snapshot.soft_time_binning, "DLD[801]: Cannot apply binning");
    const StoredSnapshot stored = store_snapshot_at_start(ctx, snapshot, binning_exponent);
    write_timing_and_windows(ctx, snapshot, changed, stored);
    if (ctx.set_chrono_stack_flag) ctx.set_chrono_stack_flag(snapshot.chrono_stack);
    write_rule_and_separation(ctx);

    // Kept only when the whole list went through: after a failure the next
    // start writes again whatever differs from the last complete one.
    ctx.last_snapshot = snapshot;
}

// Every chip's R_Adj word from the stored values, then a master reset.
void rewrite_r_adj_and_reset(ReapplyContext& ctx) {
    TdcParams& tdc = ctx.tdc;
    // The register images change under the device lock; the chips get a copy.
    const auto images = ctx.device_lock.locked([&] {
        const std::size_t chips = std::min<std::size_t>(tdc.gpx_count, tdc.gpx_images.size());
        for (std::size_t n = 0; n < chips; ++n) tdc.gpx_images[n][1] = r_adj_of_chip(tdc, n);
        const auto end = tdc.gpx_images.begin() + static_cast<std::ptrdiff_t>(chips);
        return decltype(tdc.gpx_images)(tdc.gpx_images.begin(), end);
    });
    for (std::size_t n = 0; n < images.size(); ++n) {
        const auto base = static_cast<uint32_t>(16 * n);
        ctx.gpx.write_register(base + 1, images[n][1]);
        ctx.gpx.read_register(base + 1);
        ctx.gpx.write_register(base + 4, images[n][4] | kGpxMasterReset);
    }
}

} // namespace

int measurement_time_for_control(uint32_t milliseconds) {
    constexpr auto kMax = static_cast<uint32_t>(std::numeric_limits<int>::max());
    return static_cast<int>(std::min(milliseconds, kMax));
}

void reapply_configuration(ReapplyContext& ctx) {
    const int level = ctx.settings.debug_level;
    if (level == 0) return;
    if (ctx.transformation != nullptr) ctx.transformation->reload();
    if (level == 5) {
        ctx.device_lock.locked([&] {
            ctx.config.read_uint_if_changed(std::string(config_keys::tdc::kRAdj) + "0", ctx.tdc.r_adj[0]);
            ctx.config.read_uint_if_changed(std::string(config_keys::tdc::kRAdj) + "1", ctx.tdc.r_adj[1]);
            return 0;
        });
    }
    reread_edges_and_delays(ctx);
    if (level > 1) reapply_full_list(ctx);
    if (level == -1) rewrite_r_adj_and_reset(ctx);
}

} // namespace device
