/*
 * Brings the GPX chips from reset to a configured state and then sets the device up for its kind.
 * init_gpx pulses the reset, checks that the chips came out of it, programs them from the register
 * images, checks the PLLs and writes timer, mode words, format and corrections. init_device_kind
 * picks a readout mode and a set of follow-up steps from the device type and the SD format. Both
 * work on one GpxBringUpContext, whose tdc_flags field holds the whole flag word, so a change to
 * one bit must start from that field to keep the others. A chip that stays in reset or a PLL that
 * does not lock ends the bring-up with an exception, while refused writes of flags, format, window
 * or divisor are only reported.
 */
#include "device/gpx/GpxBringUp.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "config/IConfiguration.h"
#include "core/ConsoleText.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/DeviceKeys.h"
#include "device/fpga/CFPGA.h"
#include "device/gpx/GpxReport.h"
#include "device/gpx/iGpx.h"
#include "device/i2c/I2C.h"
#include "device/iDLD.h"

namespace device {

namespace {

// An empty sleeper skips the waits altogether.
void sleep_for(const BringUpSleeper& sleep, unsigned milliseconds) {
    if (sleep) sleep(milliseconds);
}

void write_tdc_flags(iGpx& gpx, uint16_t flags) {
    if (!gpx.write_flags(flags)) report_gpx("ERROR - Unable to write TDC flags.");
}

void set_flag_bit(uint16_t& flags, uint16_t bit, bool on) {
    flags = static_cast<uint16_t>(on ? (flags | bit) : (flags & ~bit));
}

// Register 43: the RD format in the high byte, the SD format in the low byte.
uint32_t format_register_value(int rd_format, uint32_t sd_format) {
    // RD format 2 with SD format 128 gives 0x0280. A negative SD format is cut to its low byte, so
    // -1 is written as 0xFF.
    return ((static_cast<uint32_t>(rd_format) << 8) & 0xFFFFu) | (sd_format & 0xFFu);
}

void print_gpx_register(uint32_t address, uint32_t value) {
    print_text(stdout, "%02d-------%08x\n", static_cast<int>(address), value);
    std::fflush(stdout);
}

// Each chip takes 16 consecutive addresses, so register 12 of chip 1 is address 28.
uint32_t gpx_address(std::size_t chip, uint32_t reg) { return static_cast<uint32_t>(16 * chip + reg); }

constexpr uint32_t kResetStateMask = 0x0FFFFFFF;
constexpr uint32_t kResetStateLeft = 0x80;
constexpr uint32_t kPllNotLockedBit = 1u << 10;
constexpr uint32_t kMasterResetBit = 1u << 22;

// The reset pulse on TDC flag bit 1, 10 ms each way.
void pulse_gpx_reset(GpxBringUpContext& ctx) {
    // A reference, so the set and cleared bit lands in the context and later flag writes start
    // from it.
    uint16_t& flags = ctx.tdc.tdc_flags;
    flags |= kTdcFlagGpxReset;
    if (!ctx.gpx.write_flags(flags)) {
        report_gpx("ERROR - Unable to write TDC flags.");
        // The request did not reach the FPGA; keeping the bit would hold
        // the chips in reset at the next flags write.
        flags &= static_cast<uint16_t>(~kTdcFlagGpxReset);
        return;
    }
    sleep_for(ctx.sleep, 10);
    flags &= static_cast<uint16_t>(~kTdcFlagGpxReset);
    if (!ctx.gpx.write_flags(flags)) {
        report_gpx("ERROR - Unable to write TDC flags.");
        return;
    }
    sleep_for(ctx.sleep, 10);
}

// Writes register 7 from the image, then expects register 0 to read 0x80 once the top four bits
// are masked off: 0x30000080 passes, 0 does not. The first chip that fails throws, so later chips
// are not looked at. The register images must have been built before this runs, since the loop
// takes its chip count from them.
void check_chips_left_reset(GpxBringUpContext& ctx) {
    const auto& images = ctx.tdc.gpx_images;
    for (std::size_t chip = 0; chip < images.size(); ++chip) {
        ctx.gpx.write_register(gpx_address(chip, 7), images[chip][7]);
        const uint32_t value = ctx.gpx.read_register(gpx_address(chip, 0));
        if ((value & kResetStateMask) == kResetStateLeft) continue;
        if (ctx.settings.debug_level != 0) {
            // Leaves time to read the register dump on the console.
            if (!ctx.settings.simulation) sleep_for(ctx.sleep, 200);
            print_gpx_register(gpx_address(chip, 0), value);
            if (!ctx.settings.simulation) sleep_for(ctx.sleep, 10000);
        }
        throw error::GpxReset("DLD[2794]: GPX could not be reset");
    }
}

// Registers 8, 9 and 10 are left out of programming, though register 10 is still read back
// afterwards.
bool is_programmed_register(uint32_t reg) { return reg != 8 && reg != 9 && reg != 10; }

void program_chips(GpxBringUpContext& ctx) {
    const auto& images = ctx.tdc.gpx_images;
    for (std::size_t chip = 0; chip < images.size(); ++chip) {
        for (uint32_t reg = 0; reg <= 12; ++reg) {
            if (!is_programmed_register(reg)) continue;
            ctx.gpx.write_register(gpx_address(chip, reg), images[chip][reg]);
            ctx.gpx.read_register(gpx_address(chip, reg));
        }
        // Register 4 goes out a second time, now with bit 22 set and after the chip's other
        // registers are in place. The bit is added only to the written value, so the stored image
        // stays without it.
        ctx.gpx.write_register(gpx_address(chip, 4), images[chip][4] | kMasterResetBit);
    }
}

void read_back_chips(GpxBringUpContext& ctx) {
    for (std::size_t chip = 0; chip < ctx.tdc.gpx_images.size(); ++chip) {
        for (uint32_t reg = 0; reg <= 12; ++reg) {
            if (reg == 8 || reg == 9) continue;
            // The read takes place at any debug level; only the printing depends on it.
            const uint32_t value = ctx.gpx.read_register(gpx_address(chip, reg));
            if (ctx.settings.debug_level != 0) print_gpx_register(gpx_address(chip, reg), value);
        }
    }
}

// Bit 10 of register 12 is set while the PLL is not locked. One such chip is enough to abort the
// bring-up, and the exception is thrown at any debug level; only the pause before it depends on
// debugging.
void check_plls_locked(GpxBringUpContext& ctx) {
    for (std::size_t chip = 0; chip < ctx.tdc.gpx_images.size(); ++chip) {
        if ((ctx.gpx.read_register(gpx_address(chip, 12)) & kPllNotLockedBit) == 0) continue;
        log_stream_report("GPX", "ERROR - Unable to lock PLL. Lower TDC resolution!");
        if (ctx.settings.debug_level != 0 && !ctx.settings.simulation) sleep_for(ctx.sleep, 5000);
        throw error::GpxPLLNotLocked("DLD[2963]: GPX PLL not locked");
    }
}

void set_start_timer_and_range(GpxBringUpContext& ctx) {
    TdcParams& tdc = ctx.tdc;
    // With the extended range an external start forces the timer to 0, and this change stays in
    // the context. The internal start flag is left as it is on this path; without the extended
    // range it is set to the opposite of ext_gpx_start and written out.
    if (tdc.extended_time_range) {
        if (tdc.ext_gpx_start) tdc.start_timer = 0;
        ctx.gpx.write_reg44(static_cast<uint32_t>(tdc.start_timer));
        return;
    }
    ctx.gpx.write_reg44(static_cast<uint32_t>(tdc.start_timer));
    set_flag_bit(tdc.tdc_flags, kTdcFlagInternalStart, !tdc.ext_gpx_start);
    write_tdc_flags(ctx.gpx, tdc.tdc_flags);
}

// Keeps the low 16 bits as a non-negative number: -1 becomes 65535 and 70000 becomes 4464.
int low16(int value) { return static_cast<int>(static_cast<uint16_t>(static_cast<uint32_t>(value))); }

void set_mode_words(GpxBringUpContext& ctx) {
    TdcParams& tdc = ctx.tdc;
    // The reduced values are stored back, so later readers of the context see what the register
    // words were built from.
    tdc.m_ch_mask = low16(tdc.m_ch_mask);
    tdc.alu_timeout = low16(tdc.alu_timeout);
    tdc.rst_timeout = low16(tdc.rst_timeout);
    // Reset timeout 0x12, channel mask 3, quiet on and mode 1 pack to 0x1235. gpx_mode is not
    // masked, so it has to fit in the two lowest bits or it would spill into the quiet bit and the
    // mask.
    const uint32_t first = ((static_cast<uint32_t>(tdc.rst_timeout) & 0xFFu) << 8) |
                           ((static_cast<uint32_t>(tdc.m_ch_mask) & 0xFu) << 4) | (tdc.quiet ? 4u : 0u) |
                           static_cast<uint32_t>(tdc.gpx_mode);
    ctx.gpx.set_mode_words(first, static_cast<uint32_t>(tdc.alu_timeout));
}

// ------------------------------------------------------------ hardware size

uint32_t saturate_to_u32(double value) {
    // Converting a double outside the target range is undefined in C++, so NaN and negatives
    // become 0 and large values the maximum before the cast. Fractions are cut off: 255.9 gives
    // 255.
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

uint64_t saturating_pow2_u64(unsigned bits) {
    // Shifting a 64-bit value by 64 or more is undefined, so such widths yield the maximum
    // instead.
    return bits >= 64 ? std::numeric_limits<uint64_t>::max() : uint64_t{1} << bits;
}

// Extent of the DLD coordinates from the output word layout: 2^width of the
// difference fields scaled by the stretch, 2^width of the sum field.
void hardware_size_from_format(GpxBringUpContext& ctx) {
    const zk_tdc_format& out = ctx.tdc.output_format;
    const vocabulary::DldTransformParams& stretch = ctx.dld.transform;
    // A width of 9 bits with a stretch of 0.5 gives 512 * 0.5 = 256. The time extent below is not
    // stretched.
    ctx.dld.hardware_size.x = saturate_to_u32(std::ldexp(1.0, out.dif1_length) * stretch.stretch_x);
    ctx.dld.hardware_size.y = saturate_to_u32(std::ldexp(1.0, out.dif2_length) * stretch.stretch_y);
    ctx.dld.hardware_size.t = saturating_pow2_u64(out.sum_length);
}

// Extent from the widths of window 0, for kinds without a DLD word layout.
void hardware_size_from_window(GpxBringUpContext& ctx) {
    const vocabulary::DldWindow& w = ctx.dld.windows[0];
    const vocabulary::DldTransformParams& stretch = ctx.dld.transform;
    // Subtracting as double avoids integer overflow for extreme limits. A maximum below the
    // minimum gives a negative width, which ends up as size 0 for a positive stretch.
    const double width_x = static_cast<double>(w.time_dif1_max) - static_cast<double>(w.time_dif1_min);
    const double width_y = static_cast<double>(w.time_dif2_max) - static_cast<double>(w.time_dif2_min);
    ctx.dld.hardware_size.x = saturate_to_u32(width_x * stretch.stretch_x);
    ctx.dld.hardware_size.y = saturate_to_u32(width_y * stretch.stretch_y);
    ctx.dld.hardware_size.t = std::numeric_limits<uint64_t>::max();
}

// ----------------------------------------------------------- device kinds

void dld_common_steps(GpxBringUpContext& ctx) {
    // Besides writing the register, this refreshes the field shifts, masks and extents in ctx.dld.
    // A refused write here is reported by the helper and the remaining steps still run.
    set_sd_format(ctx.fpga, ctx.dld, ctx.tdc.rd_format, static_cast<uint32_t>(ctx.dld.sd_format));
    ctx.device.set_hardware_binning(ctx.dld.binning);
    set_divisor(ctx.fpga, static_cast<uint32_t>(ctx.dld.hardware_modulo));
}

void dld_2d_steps(GpxBringUpContext& ctx) {
    dld_common_steps(ctx);
    apply_dld_window(ctx.fpga, ctx.dld.windows[0], 0);
    // Window 0 is applied for each 2D kind; only the four-quadrant type also needs windows 1 to 3,
    // which go to the same registers with the quadrant number in the top bits.
    if (ctx.dev.device_type == vocabulary::kDevType4QDLD) {
        for (int quadrant = 1; quadrant <= 3; ++quadrant)
            apply_dld_window(ctx.fpga, ctx.dld.windows[static_cast<std::size_t>(quadrant)], quadrant);
    }
    hardware_size_from_format(ctx);
    ctx.device.set_roi(ctx.dld.roi);
}

void dld_1d_steps(GpxBringUpContext& ctx) {
    dld_common_steps(ctx);
    apply_dld_window(ctx.fpga, ctx.dld.windows[0], 0);
    hardware_size_from_format(ctx);
    ctx.device.set_roi(ctx.dld.roi);
}

void flim_steps(GpxBringUpContext& ctx) {
    DevParams& dev = ctx.dev;
    // The client's table is not kept beyond its call, so none is handed on.
    ctx.device.set_flim_scanner_ex(dev.flim_p1, dev.flim_pixels_per_line, dev.flim_line_count, dev.flim_p4,
                                   static_cast<int>(dev.flim_weight), nullptr, 0);
    // The image extent is the scan itself, pixels per line by lines, and time is left unbounded.
    ctx.dld.hardware_size.x = dev.flim_pixels_per_line;
    ctx.dld.hardware_size.y = dev.flim_line_count;
    ctx.dld.hardware_size.t = std::numeric_limits<uint64_t>::max();
}

enum class KindSteps { None, Flim, Dld2D, Dld1D, Window };

// Keeps the readout mode and the follow-up steps together, so that init_device_kind can set the
// mode first and run the matching steps after it.
struct KindPlan {
    int readout_mode;
    KindSteps steps;
};

// A negative SD format means that there is no word layout. 2D kinds then fall back to plain TDC
// readout and the 1D kind to its raw mode, both without DLD steps, so set_sd_format is not reached
// from here with a negative format. Types not listed get TDC readout and a size taken from window
// 0.
KindPlan plan_for(int device_type, int sd_format) {
    const bool has_layout = sd_format >= 0;
    switch (device_type) {
    case vocabulary::kDevTypeTDC:
    case vocabulary::kDevTypeCounter1: return {readout_mode::kTdc, KindSteps::None};
    case vocabulary::kDevTypeFLIM: return {readout_mode::kTdc, KindSteps::Flim};
    case vocabulary::kDevType2DDLD:
    case vocabulary::kDevType8SDLD:
    case vocabulary::kDevType4QDLD:
    case vocabulary::kDevType2DDLDHR:
        return has_layout ? KindPlan{readout_mode::kDld2D, KindSteps::Dld2D}
                          : KindPlan{readout_mode::kTdc, KindSteps::None};
    case vocabulary::kDevType1DDLD:
        return has_layout ? KindPlan{readout_mode::kDld1D, KindSteps::Dld1D}
                          : KindPlan{readout_mode::kDld1DRaw, KindSteps::None};
    default: return {readout_mode::kTdc, KindSteps::Window};
    }
}

// One row of the SD word layouts.
struct SdLayout {
    // The shifts equal the widths of their fields, and x sits in the lowest bits with y above it
    // and time on top. For format 0, x is bits 0 to 8, y bits 9 to 17 and time the remaining 14
    // bits, hence shifts 9, 9 and 14. Each extent is half of what its field can hold: 2^9 / 2 =
    // 256.
    uint32_t shift_x, shift_y;
    uint64_t shift_t;
    uint32_t mask_x, mask_y, mask_t;
    uint32_t extent_x, extent_y;
};

// Formats 128 to 131 share the layouts of 0 to 3. Formats 16 to 19 have an 8-bit y field and no
// time field, so their time mask and shift are 0. An unknown format gives no layout.
std::optional<SdLayout> sd_layout(uint32_t format) {
    switch (format) {
    case 0:
    case 128: return SdLayout{9, 9, 14, 0x1FF, 0x3FE00, 0xFFFC0000, 256, 256};
    case 1:
    case 129: return SdLayout{10, 10, 12, 0x3FF, 0xFFC00, 0xFFF00000, 512, 512};
    case 2:
    case 130: return SdLayout{11, 11, 10, 0x7FF, 0x3FF800, 0xFFC00000, 1024, 1024};
    case 3:
    case 131: return SdLayout{12, 12, 8, 0xFFF, 0xFFF000, 0xFF000000, 2048, 2048};
    case 16: return SdLayout{9, 8, 0, 0x1FF, 0x1FE00, 0, 256, 128};
    case 17: return SdLayout{10, 8, 0, 0x3FF, 0x3FC00, 0, 512, 128};
    case 18: return SdLayout{11, 8, 0, 0x7FF, 0x7F800, 0, 1024, 128};
    case 19: return SdLayout{12, 8, 0, 0xFFF, 0xFF000, 0, 2048, 128};
    default: return std::nullopt;
    }
}

} // namespace

// The order matters: images are needed before the reset check, and the chips are programmed only
// after that check has passed. The PLL check comes after programming and, outside simulation, a
// 100 ms wait. If either check throws, start timer, mode words, format and corrections are not
// written.
void init_gpx(GpxBringUpContext& ctx) {
    pulse_gpx_reset(ctx);
    build_gpx_register_image(ctx.tdc);
    check_chips_left_reset(ctx);
    build_gpx_register_image(ctx.tdc);
    program_chips(ctx);
    if (!ctx.settings.simulation) sleep_for(ctx.sleep, 100);
    read_back_chips(ctx);
    check_plls_locked(ctx);
    set_start_timer_and_range(ctx);

    // Only for its side effect: it computes the current start period that the
    // measurement start hands to the time range extender.
    unsigned start_period = 0;
    unsigned modulo = 0;
    ctx.device.get_modulo(&start_period, &modulo);

    set_mode_words(ctx);
    if (!ctx.fpga.reg_set(bringup_fpga::kFormat,
                          format_register_value(ctx.tdc.rd_format, static_cast<uint32_t>(ctx.dld.sd_format))))
        report_gpx("ERROR - Unable to set Format.");

    // A local copy, so the list whose address is passed stays unchanged during the call even if
    // the device touches the context.
    const std::vector<uint8_t> masks = ctx.tdc.channel_masks;
    ctx.device.set_corrections(ctx.tdc.channel_shifts, &masks);
}

void init_device_kind(GpxBringUpContext& ctx) {
    const KindPlan plan = plan_for(ctx.dev.device_type, ctx.dld.sd_format);
    ctx.tdc.readout_mode = plan.readout_mode;
    ctx.gpx.set_mode(plan.readout_mode, ctx.tdc.input_format.total_bits, ctx.tdc.time_tag);

    switch (plan.steps) {
    case KindSteps::None: break;
    case KindSteps::Flim: flim_steps(ctx); break;
    case KindSteps::Dld2D: dld_2d_steps(ctx); break;
    case KindSteps::Dld1D: dld_1d_steps(ctx); break;
    case KindSteps::Window: hardware_size_from_window(ctx); break;
    }

    ctx.gpx.set_mode_offset(ctx.tdc.mode_offset);
    // For the counter type the chrono stack bit keeps its earlier state; the data flow bit below
    // is updated for every kind.
    if (ctx.dev.device_type != vocabulary::kDevTypeCounter1) {
        set_flag_bit(ctx.tdc.tdc_flags, kTdcFlagChronoStack, ctx.tdc.chrono_stack);
        write_tdc_flags(ctx.gpx, ctx.tdc.tdc_flags);
    }
    set_flag_bit(ctx.tdc.tdc_flags, kTdcFlagDataFlowOff, ctx.tdc.data_flow_off);
    write_tdc_flags(ctx.gpx, ctx.tdc.tdc_flags);
    apply_pulse_id_config(ctx.config, ctx.device);
}

bool set_gpx_timing(CFPGA& fpga, const GpxTimingWords& w) {
    // Each field takes four bits: 1, 2, 3 and 4 give 1 + 32 + 768 + 16384 = 0x4321. Fields must
    // stay within 0 to 15, as a larger one would carry into its neighbour.
    const uint32_t read_word = uint32_t{w.rdn1_start} + 16u * w.rdn1_stop + 256u * w.rdn2_start + 4096u * w.rdn2_stop;
    const uint32_t write_word = uint32_t{w.wrn1_start} + 16u * w.wrn1_stop + 256u * w.wrn2_start +
                                4096u * w.wrn2_stop;
    if (fpga.reg_set(bringup_fpga::kGpxTimingRead, read_word) &&
        fpga.reg_set(bringup_fpga::kGpxTimingWrite, write_word))
        return true;
    report_gpx("ERROR - Unable to set Gpx timing.");
    return false;
}

// Each register takes a 16-bit value with the quadrant from bit 28 upwards: value 0x1234 for
// quadrant 2 is written as 0x20001234. The first six values go to consecutive registers and the
// seventh to the separate timeout register. The first refusal stops the loop, and registers
// already written keep their new values.
bool set_time_aperture(CFPGA& fpga, const std::array<uint32_t, 7>& values, int quadrant) {
    const uint32_t high = static_cast<uint32_t>(quadrant) << 28;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const uint32_t reg = i < 6 ? bringup_fpga::kTimeAperture + static_cast<uint32_t>(i)
                                   : bringup_fpga::kTimeApertureTimeout;
        if (!fpga.reg_set(reg, (values[i] & 0xFFFFu) | high)) {
            report_gpx("ERROR - Unable to set Time Aperture.");
            return false;
        }
    }
    return true;
}

bool apply_dld_window(CFPGA& fpga, const vocabulary::DldWindow& w, int quadrant) {
    // The order of this list decides which register each limit reaches, so it must not change on
    // its own. Limits are cut to 16 bits when written; a limit of -5 arrives as 0xFFFB.
    const std::array<uint32_t, 7> values = {
        static_cast<uint32_t>(w.time_dif1_min), static_cast<uint32_t>(w.time_dif1_max),
        static_cast<uint32_t>(w.time_dif2_min), static_cast<uint32_t>(w.time_dif2_max),
        static_cast<uint32_t>(w.sum_dif_min),   static_cast<uint32_t>(w.sum_dif_max),
        static_cast<uint32_t>(w.timeout)};
    return set_time_aperture(fpga, values, quadrant);
}

// The divisor is limited to 30 bits, 16 in the low register and 14 in the high one: 0x12345 is
// written as 0x2345 and 1. Higher bits are dropped without a report.
bool set_divisor(CFPGA& fpga, uint32_t value) {
    if (fpga.reg_set(bringup_fpga::kDivisorLow, value & 0xFFFFu) &&
        fpga.reg_set(bringup_fpga::kDivisorHigh, (value >> 16) & 0x3FFFu))
        return true;
    report_gpx("ERROR - Unable to set Divisor.");
    return false;
}

// Updates the software layout first and the register last, so on a refused write the new format is
// already stored in dld when -43 is returned. An unknown format switches the ROI check off but
// leaves the previous shifts, masks and extents. The RD format is needed because both formats
// share one register.
int set_sd_format(CFPGA& fpga, DldParams& dld, int rd_format, uint32_t format) {
    dld.sd_format = static_cast<int>(format);
    dld.roi_check = false;
    if (const auto layout = sd_layout(format)) {
        dld.field_shift_x = layout->shift_x;
        dld.field_shift_y = layout->shift_y;
        dld.field_shift_t = layout->shift_t;
        dld.field_mask_x = layout->mask_x;
        dld.field_mask_y = layout->mask_y;
        dld.field_mask_t = layout->mask_t;
        dld.extent_x = layout->extent_x;
        dld.extent_y = layout->extent_y;
        dld.extent_t = 0;
        // Formats 128 to 131 are the layouts whose ROI is checked.
        dld.roi_check = format >= 128;
    }
    if (fpga.reg_set(bringup_fpga::kFormat, format_register_value(rd_format, format))) return 0;
    report_gpx("ERROR - Unable to set Format.");
    return -43;
}

void set_resistor(CI2C* i2c, int kind, unsigned address, unsigned number, unsigned value,
                  const BringUpSleeper& sleep) {
    if (i2c == nullptr) return;
    // Kind 0 writes the control register before the resistor value, with a 25 ms wait after each.
    // Kind 1 is handled for number 0 only, and other combinations do nothing.
    if (kind == 0) {
        i2c->set_ds3902_control(address, 0, 0);
        sleep_for(sleep, 25);
        i2c->set_ds3902_resistor(address, number, value);
        sleep_for(sleep, 25);
        log1().log_ii("I2C_DS3902 set to ADR = %02x; RES_NO = %02x; RES_VAL = %02x\n", address, number, value);
    } else if (kind == 1 && number == 0) {
        i2c->set_pot(address, value);
    }
}

// A latency of -1 stands for not configured. With that and streaming off the device is not called,
// so it keeps its own setting; a latency of 5 without streaming still calls set_pulse_id(0, 5).
void apply_pulse_id_config(const IConfiguration& config, iDLD& device) {
    const bool to_stream = config.get_bool(device::keys::kPulseIdToStream, false);
    const int latency = config.get_int(device::keys::kPulseIdLatency, -1);
    if (to_stream || latency != -1) device.set_pulse_id(to_stream ? 1 : 0, latency);
}

} // namespace device
