#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "device/DeviceParams.h"
#include "device/SettingsSnapshot.h"
#include "device/gpx/GpxBringUp.h"

class IConfiguration;
namespace cam {
class ICMOS;
}

namespace device {

class CFPGA;
class CI2C;
class DeferredSettings;
class iDLD;
class iGpx;
class iTransformation;

// What re-applying the configuration at a measurement start works on: the
// device object's records and settings, its hardware access, and the device
// itself for the operations it offers its clients (corrections, pulse id,
// simulated starts), which the rows call as a client would.
struct ReapplyContext {
    const IConfiguration& config;
    TdcParams& tdc;
    DldParams& dld;
    DevParams& dev;
    DeviceSettings& settings;
    iGpx& gpx;
    CFPGA& fpga;
    // Null when the device has no FPGA I2C master: the resistor and
    // start-stop-rule rows are then skipped.
    CI2C* i2c;
    // Null without a camera sensor: the convolution-mask row is skipped.
    cam::ICMOS* sensor;
    iDLD& device;
    // Guards what client calls and the outside library's views read and
    // change from their threads: channel shifts, common shift, channel-mask
    // bytes and edge masks, start divider, soft time binning, separation
    // settings, start period, resistor table and device kind.
    const DeferredSettings& device_lock;
    // Sets or clears the chrono-stack bit of the TDC flags word and writes
    // the word.
    std::function<bool(bool)> set_chrono_stack_flag;
    BringUpSleeper sleep;
    // The device's coordinate transformation, re-read first; null for none.
    iTransformation* transformation;
    // The snapshot the previous start applied; none before the first start,
    // which writes every setting.
    std::optional<SettingsSnapshot>& last_snapshot;
};

// Re-reads the settings the debug level selects from the (just reloaded)
// configuration and applies them to the hardware, in a fixed order:
// any level other than 0 has the coordinate transformation re-read its
// calibration and re-reads the stop edge masks, burst maximal period and DCA
// delays; level 5 also the R_Adj words of chips 0 and 1; levels above 1 the whole list (sensor kernel, shifts,
// channel masks, resistors, corrections, start divider, soft time binning,
// GPX timing, simulated starts, geometry, transformation, DLD windows,
// multi-hit depth, chrono stack, separation and start-stop rule; the timing
// words, start divider and windows are written only when they changed since
// the previous start, and all at the first); level -1
// rewrites every chip's R_Adj word and master-resets the chips.
//
// Raises error::BinningSet "DLD[801]: Cannot apply binning" for a soft time
// binning that is not a power of two (before any setting of the snapshot is
// stored or written), error::NotImplemented
// "DLD[1000]: Not implemented" for a start-stop rule other than 0 to 2 with
// the module present, and passes the I2C master's and the sensor's errors
// on. Whatever was stored before the failure stays.
void reapply_configuration(ReapplyContext& ctx);

// A client's measurement time as the control thread takes it: times beyond
// the int range are limited to it.
int measurement_time_for_control(uint32_t milliseconds);

} // namespace device
