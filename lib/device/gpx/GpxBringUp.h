#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "device/DeviceParams.h"

class IConfiguration;

namespace device {

class CFPGA;
class CI2C;
class iDLD;
class iGpx;

// Waits the given number of milliseconds; tests pass a recorder.
using BringUpSleeper = std::function<void(unsigned milliseconds)>;

// Everything the GPX bring-up and the detector set-up work on: the device
// object's records and settings, its hardware access, and the device itself
// for the operations it offers its clients (corrections, modulo, binning,
// ROI, FLIM scanner, pulse id), which the set-up calls as a client would.
struct GpxBringUpContext {
    TdcParams& tdc;
    DldParams& dld;
    DevParams& dev;
    const DeviceSettings& settings;
    iGpx& gpx;
    CFPGA& fpga;
    iDLD& device;
    const IConfiguration& config;
    BringUpSleeper sleep;
};

// FPGA registers written by the set-up.
namespace bringup_fpga {
constexpr uint32_t kFormat = 43; // (RD_Format << 8) | SD_Format
constexpr uint32_t kGpxTimingRead = 45;
constexpr uint32_t kGpxTimingWrite = 46;
constexpr uint32_t kDivisorLow = 48;
constexpr uint32_t kDivisorHigh = 49;
constexpr uint32_t kTimeAperture = 104; // 104-109, then 111 for the timeout
constexpr uint32_t kTimeApertureTimeout = 111;
} // namespace bringup_fpga

// GPX read-out modes handed to iGpx::set_mode by detector kind.
namespace readout_mode {
constexpr int kTdc = 0;
constexpr int kDld2D = 1;
constexpr int kDld1DRaw = 3;
constexpr int kDld1D = 4;
} // namespace readout_mode

// Resets and programs every GPX chip, checks that each left reset and that
// its PLL locked, then sets the start timer, the mode words, the stream
// format register and the channel corrections.
// Raises error::GpxReset "DLD[2794]: GPX could not be reset" or
// error::GpxPLLNotLocked "DLD[2963]: GPX PLL not locked"; chips after the
// failing one are not looked at. Other refused writes are only reported.
void init_gpx(GpxBringUpContext& ctx);

// What the detector kind needs after init_gpx: read-out mode, DLD word
// layout, binning, divisor, time apertures, hardware size and ROI, or the
// FLIM scanner; then the mode offset, the chrono-stack and data-flow-off
// flag bits and the pulse-id configuration. Errors of the ROI and FLIM
// operations pass to the caller.
void init_device_kind(GpxBringUpContext& ctx);

// Registers 45 and 46 from the eight read/write timing words. False when a
// write is refused (46 is then not written after a refused 45).
bool set_gpx_timing(CFPGA& fpga, const GpxTimingWords& words);

// Time aperture of quadrant `quadrant` (bits 28-31 of every value):
// registers 104-109 take the first six values, 111 the seventh (110 is left
// alone). False at the first refused write.
bool set_time_aperture(CFPGA& fpga, const std::array<uint32_t, 7>& values, int quadrant);
bool apply_dld_window(CFPGA& fpga, const vocabulary::DldWindow& window, int quadrant);

// Hardware modulo divisor: register 48 the low 16 bits, 49 the next 14.
bool set_divisor(CFPGA& fpga, uint32_t value);

// Stores the DLD word layout of SD format `format` in `dld` (formats without
// a layout keep the previous one) and writes register 43 with the RD format.
// 0, or -43 when the register write is refused.
int set_sd_format(CFPGA& fpga, DldParams& dld, int rd_format, uint32_t format);

// Kind 0 (DS3902): control word, then the resistor value, 25 ms after each,
// and an information line. Kind 1 (DS1805 potentiometer): only resistor 0
// exists and takes the value. Nothing without an I2C master. The I2C
// master's errors pass to the caller.
void set_resistor(CI2C* i2c, int kind, unsigned address, unsigned number, unsigned value,
                  const BringUpSleeper& sleep);

// TDC:PulseIdToStream / TDC:PulseIdLatency go to the device only when one of
// them is set.
void apply_pulse_id_config(const IConfiguration& config, iDLD& device);

} // namespace device
