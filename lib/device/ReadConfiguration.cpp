#include "device/ReadConfiguration.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "core/ConsoleText.h"
#include "core/Log1.h"
#include "core/TruncateToInt.h"
#include "core/errors.h"
#include "config/IConfiguration.h"
#include "config/iIniFileStaticTypedConfig.h"
#include "device/BinningShift.h"
#include "device/DetectorConfigReaders.h"
#include "device/DeviceKeys.h"
#include "device/DeviceKindCodes.h"
#include "device/SettingsSnapshot.h"

namespace device {

namespace {

using Typed = config::iIniFileStaticTypedConfig;

// The GPX part of the bin size, 2^RefClkDiv x 25 / 216 / HSDiv (and divided
// by (MSet + 1) x 3 in mode M), must come out finite and above 0: HSDiv 0
// divides by zero; from RefClkDiv 1020 on (negative values count as the large
// unsigned ones the chip is given) 2^RefClkDiv x 25 is beyond the largest
// double; MSet -1 divides by zero and lower values give a negative size.
constexpr uint32_t kMaxRefClkDiv = 1019;

void check_time_bin_keys(const TdcParams& tdc, int m_set) {
    if (tdc.hs_div == 0) throw error::Parameter("ReadConfiguration[47]: TDC:HSDiv must not be 0");
    if (tdc.ref_clk_div > kMaxRefClkDiv)
        throw error::Parameter("ReadConfiguration[49]: TDC:RefClkDiv must lie between 0 and 1019");
    if (tdc.gpx_mode == kGpxModeM && m_set < 0)
        throw error::Parameter("ReadConfiguration[51]: TDC:MSet must not be negative in GPX mode M");
}

// The device counts iterations in a 16-bit register: a key beyond it is
// clamped, and the log says so, rather than wrapped (65536 would run none).
uint16_t iteration_count(int configured) {
    constexpr int kMost = std::numeric_limits<uint16_t>::max();
    const int count = std::clamp(configured, 0, kMost);
    if (count != configured)
        log1().log_ee("control:iterations %d is out of range 0..%d, using %d\n", configured, kMost, count);
    return static_cast<uint16_t>(count);
}

// Debug level, identity, mode offset, control flags, histograms, chip count.
// The device type is refused here.
void read_control(const IConfiguration& source, const Typed& typed, TdcParams& tdc, DevParams& dev,
                  DeviceSettings& settings) {
    const Typed::iControl& control = typed.control();
    settings.debug_level = control.debug_level();
    if (settings.debug_level != 0) {
        print_text(stdout, "configuration source used: %s\n", source.describe().c_str());
        std::fflush(stdout);
    }

    settings.device_serial = typed.device().sn();
    dev.device_type = device_type_code(typed.device().det_type());

    uint16_t offset = tdc.mode_offset;
    offset = static_cast<uint16_t>(control.ext_trigger() ? offset | 0x2u : offset & ~0x2u);
    offset = static_cast<uint16_t>(typed.tdc().measurement_to_start_sync() ? offset | 0x4u : offset & ~0x4u);
    tdc.mode_offset = offset;

    settings.iterations = iteration_count(control.iterations());
    settings.keep_open = control.keep_open();
    settings.simulation = control.simulation();
    if (control.save_bulk()) settings.save_bulk = true;

    dev.histo_time_modulo = typed.histograms().time_modulo();
    dev.histo_time_offset = typed.histograms().time_offset();

    // A negative chip count means no chip; more than the register images
    // are ever built for is limited to that.
    const int chips = typed.tdc().gpx_count();
    tdc.gpx_count = static_cast<uint32_t>(std::clamp<int64_t>(chips, 0, kMaxGpxChips));
    tdc.subdevice_mask = typed.tdc().subdevice_mask();

    tdc.time_bin_corr = source.get_int(device::keys::kTimeBinCorr, 0);
}

// GPX mode, channels, quiet mode and the GPX register settings.
void read_gpx(const Typed& typed, TdcParams& tdc, DevParams& dev, DldParams& dld) {
    const Typed::iTdc& t = typed.tdc();
    const GpxModeCodes codes = gpx_mode_codes(t.gpx_mode(), static_cast<int>(tdc.gpx_count));
    tdc.gpx_mode = codes.mode;
    tdc.channel_count = std::max(codes.channel_count, 16);
    tdc.channel_shifts.assign(static_cast<std::size_t>(tdc.channel_count), 0);

    tdc.quiet = tdc.gpx_mode == kGpxModeM ? true : t.quiet_mode();
    if (tdc.quiet) {
        tdc.m_ch_mask = t.m_ch_mask();
        tdc.alu_timeout = t.alu_timeout();
        tdc.rst_timeout = t.rst_timeout();
    } else {
        tdc.m_ch_mask = 0;
        tdc.alu_timeout = -1;
        tdc.rst_timeout = -1;
    }

    tdc.start_off1 = static_cast<uint32_t>(t.start_off1());
    tdc.ref_clk_div = static_cast<uint32_t>(t.ref_clk_div());
    tdc.hs_div = static_cast<uint32_t>(t.hs_div());
    const int m_set = t.m_set();
    tdc.m_set = static_cast<uint32_t>(m_set);
    check_time_bin_keys(tdc, m_set);
    tdc.resolution_adjust = t.resolution_adjust();

    tdc.r_adj[0] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber0{}));
    tdc.r_adj[1] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber1{}));
    tdc.r_adj[2] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber2{}));
    tdc.r_adj[3] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber3{}));
    tdc.r_adj[4] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber4{}));
    tdc.r_adj[5] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber5{}));
    tdc.r_adj[6] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber6{}));
    tdc.r_adj[7] = static_cast<uint32_t>(t.r_adj(Typed::iTdc::RAdjNumber7{}));

    tdc.start_falling_edge = t.start_falling_edge();
    tdc.stop_rising_edge_mask = static_cast<uint32_t>(t.stop_rising_edge_mask());
    tdc.stop_falling_edge_mask = static_cast<uint32_t>(t.stop_falling_edge_mask());
    tdc.subdev_to_channel_stride = t.subdev_to_channel_stride();

    tdc.new_signs = t.new_signs();
    tdc.end_sign = tdc.new_signs ? -16 : -1;

    tdc.time_tag = t.time_tag();
    tdc.n_bytes = tdc.time_tag != 0 ? 8 : t.n_bytes();

    dld.sd_format = typed.dld().sd_format();
    tdc.rd_format = t.rd_format();

    uint8_t flow = tdc.output_format.flow_flags;
    flow = static_cast<uint8_t>(t.statistics_to_flow() ? flow | 0x03u : flow & ~0x03u);
    flow = static_cast<uint8_t>(t.milliseconds_to_flow() ? flow | 0x04u : flow & ~0x04u);
    tdc.output_format.flow_flags = flow;

    dev.dev_count = typed.device().dev_count();
    tdc.ttl_inputs = t.ttl_inputs();
}

// DLD options.
void read_dld(const Typed& typed, DldParams& dld) {
    const Typed::iDld& d = typed.dld();
    dld.x4_dld = d.x4_dld();
    dld.rawdata_falling_edge_workaround = d.rawdata_mode_falling_edge_workaround();
    dld.rawdata_startctr_tolerance = static_cast<uint32_t>(d.rawdata_mode_startctr_tolerance());
}

// Channel corrections, file names, reference measurement.
void read_channels_and_timing(const Typed& typed, TdcParams& tdc, DeviceSettings& settings) {
    const Typed::iTdc& t = typed.tdc();
    tdc.data_flow_off = t.data_flow_off();
    tdc.common_shift = t.common_shift();

    for (int n = 0; n < tdc.channel_count; ++n) {
        ChannelResult<int> result(tdc.channel_shifts[static_cast<std::size_t>(n)], 0);
        t.channel_shift(n, result);
    }

    tdc.channel_masks.clear();
    for (uint32_t j = 0; j < tdc.gpx_count; ++j) {
        unsigned int mask = 0;
        ChannelResult<unsigned int> result(mask, 0u);
        t.channel_mask(static_cast<int>(j), result);
        tdc.channel_masks.push_back(static_cast<uint8_t>(mask & 0xFFu));
    }

    settings.fpga_init_text = settings.simulation ? t.simulation_data_file() : t.firmware();
    settings.bulk_file_name = t.bulk_data_file();

    tdc.ext_gpx_start = t.ext_gpx_start();
    tdc.ref_measure = tdc.ext_gpx_start ? false : t.ref_measure().enabled();

    // Only channels 0 to 15 and -1 (none) name a reference channel.
    for (std::size_t j = 0; j < vocabulary::kReferenceChannelCount; ++j) {
        const int channel = t.ref_measure().reference_channel(static_cast<int>(j));
        tdc.ref_channels[j] = channel > 15 || channel < -1 ? -1 : channel;
    }

    tdc.start_timer = t.start_timer();
}

// The settings every start takes again, stored as a start stores them (it
// needs the device type, the GPX mode and the reference measurement). Unlike
// a start, the open takes the start-stop rule whatever TDC:Ext_Gpx_Start
// says (the bring-up writes it to its module), and leaves the quadrant mask
// at its default: only a start reads DLD:QMask.
void store_snapshot_at_open(const SettingsSnapshot& snapshot, const DevParams& dev, TdcParams& tdc, DldParams& dld) {
    const int binning_exponent =
        soft_time_binning_exponent(snapshot.soft_time_binning, "DLD[2441]: Cannot apply binning");
    store_snapshot(snapshot, binning_exponent, dev.device_type, tdc, dld);
    tdc.start_stop_rule = snapshot.start_stop_rule;
}

// Start-period settings, burst values, DCA delays, FLIM trigger and modulo.
void read_start_period_and_options(const Typed& typed, TdcParams& tdc, DevParams& dev) {
    const Typed::iTdc& t = typed.tdc();
    tdc.extended_time_range = t.extended_time_range();
    tdc.configured_start_period = t.start_counter() ? t.start_period() : 0;

    tdc.burst_value = t.burst_value().value();
    tdc.burst_shift = t.burst_value().shift();
    tdc.burst_max_period = t.burst_value().max_period();

    dev.dca_max_delay = truncate_to_int(typed.dca().max_delay());
    dev.dca_single_delay = truncate_to_int(typed.dca().single_delay());

    const Typed::iFlim& flim = typed.flim();
    dev.flim_configured_pixel_trigger_mode = pixel_trigger_mode_code(flim.pixel_trigger_mode());
    dev.flim_trigger_word = flim_trigger_word(flim, dev.flim_trigger_word);
    dev.flim_xy_swap = flim.xy_swap();
    dev.flim_both_way_scan = flim.both_way_scan();

    tdc.modulo = t.modulo();
}

// Hardware binning, modulo, ROI and the channel role table.
void read_hardware_geometry(const Typed& typed, DldParams& dld) {
    const Typed::iDld& d = typed.dld();
    dld.binning.x = static_cast<uint32_t>(d.hardware_binning_x());
    dld.binning.y = static_cast<uint32_t>(d.hardware_binning_y());
    dld.binning.t = static_cast<uint64_t>(static_cast<int64_t>(d.hardware_binning_time()));
    if (!d.hardware_binning_old()) {
        zk3du_t shifts{};
        if (!binning_to_shift(dld.binning, shifts)) throw error::BinningSet("DLD[2553]: Cannot apply binning");
        dld.binning = shifts;
    }

    dld.hardware_modulo = d.hardware_modulo();
    dld.roi.x_offset = d.hardware_roi_offset_x();
    dld.roi.y_offset = d.hardware_roi_offset_y();
    dld.roi.t_offset = d.hardware_roi_offset_time();
    dld.roi.x_size = d.hardware_roi_size_x();
    dld.roi.y_size = d.hardware_roi_size_y();
    dld.roi.t_size = d.hardware_roi_size_time();

    // A channel number outside the table names no channel and is ignored.
    dld.channel_roles.fill(vocabulary::kChannelRoleNone);
    const struct {
        int channel;
        int32_t role;
    } assignments[] = {{d.tdc_channel_for_x1(), vocabulary::kChannelRoleX1},
                       {d.tdc_channel_for_x2(), vocabulary::kChannelRoleX2},
                       {d.tdc_channel_for_y1(), vocabulary::kChannelRoleY1},
                       {d.tdc_channel_for_y2(), vocabulary::kChannelRoleY2}};
    for (const auto& a : assignments) {
        if (a.channel >= 0 && static_cast<std::size_t>(a.channel) < vocabulary::kChannelRoleCount) {
            dld.channel_roles[static_cast<std::size_t>(a.channel)] = a.role;
        }
    }
}

} // namespace

int read_configuration(const IConfiguration& source, const config::iIniFileStaticTypedConfig& typed, TdcParams& tdc,
                       DevParams& dev, DldParams& dld, DeviceSettings& settings) {
    const SettingsSnapshot snapshot = read_settings_snapshot(source);
    read_control(source, typed, tdc, dev, settings);
    read_gpx(typed, tdc, dev, dld);
    read_dld(typed, dld);
    read_channels_and_timing(typed, tdc, settings);
    store_snapshot_at_open(snapshot, dev, tdc, dld);
    read_start_period_and_options(typed, tdc, dev);

    // The I2C reader fills these afterwards.
    settings.i2c.start_stop_rule_module_present = false;
    settings.i2c.divider_module_present = false;
    settings.i2c.resistor_count = 0;
    settings.i2c.resistors.clear();

    read_hardware_geometry(typed, dld);
    dev.cmos_type = cmos_type_code(typed.cmos().cmos_type());
    return 0;
}

uint64_t gpx_time_base(uint32_t hs_div, uint32_t ref_clk_div, int gpx_mode) {
    if (ref_clk_div >= 64) return 0;
    const uint64_t base = (static_cast<uint64_t>(hs_div) * 55296u) >> ref_clk_div;
    if (gpx_mode == kGpxModeR) return base * 3;
    if (gpx_mode == kGpxModeG) return base * 2;
    return base;
}

} // namespace device
