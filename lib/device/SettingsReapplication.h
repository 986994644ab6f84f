#pragma once

#include <functional>
#include <optional>

#include "device/DeferredSettings.h"
#include "device/DeviceParams.h"
#include "device/SettingsSnapshot.h"
#include "device/plinth/PlinthConfigViews.h"

class IConfiguration;

namespace device {

class DeviceHardware;
class iDLD;
class iGpx;
class iTransformation;

// What a measurement start re-applies of the device's settings: the changes
// the outside library's views queued meanwhile, the settings re-read from
// the (reloaded) configuration and written to the hardware, and, on the
// reader thread right before reading starts, the start flag and the chips'
// master reset. Owns the views that queue those changes under the device
// lock.
class SettingsReapplication {
public:
    // The device's records and its lock, which outlive this object.
    SettingsReapplication(IConfiguration& config, TdcParams& tdc, DldParams& dld, DevParams& dev,
                          DeviceSettings& settings, DeferredSettings& device_lock);

    // The TDC settings as the outside library plinth1 sees them.
    PlinthConfigViews& plinth_views() { return views_; }

    // Stores the queued changes, then reloads the configuration when the
    // debug level is not 0.
    void take_queued_changes();
    // Re-reads and applies the settings from one frozen state of the
    // configuration (see reapply_configuration). `device` takes the rows
    // that write as a client would; `set_chrono_stack_flag` writes TDC flag
    // 4; `transformation` may be null.
    void reapply(DeviceHardware& hardware, iDLD& device, std::function<bool(bool)> set_chrono_stack_flag,
                 iTransformation* transformation);
    // On the FPGA reader before every start of reading: sets the internal
    // start flag for an internal GPX start through `set_start_flag`, then
    // master-resets every chip.
    void prepare_reading(iGpx& gpx, const std::function<bool(bool)>& set_start_flag);

private:
    IConfiguration& config_;
    TdcParams& tdc_;
    DldParams& dld_;
    DevParams& dev_;
    DeviceSettings& settings_;
    DeferredSettings& device_lock_;
    PlinthConfigViews views_;
    // What the previous measurement start applied, so that the next one
    // writes only what changed; none until the first start.
    std::optional<SettingsSnapshot> last_start_snapshot_;
};

} // namespace device
