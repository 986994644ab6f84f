/*
 * Runs the settings side of a measurement start in three steps: queued changes are drained and the
 * configuration possibly reloaded, the settings are re-read from a frozen copy and applied, and
 * last the start flag and the chip resets go out. The steps share the device's records by
 * reference, and the snapshot of the previous start is handed on through the context.
 */
#include "device/SettingsReapplication.h"

#include <algorithm>

#include "config/IConfiguration.h"
#include "core/mt.h"
#include "device/DeviceHardware.h"
#include "device/MeasurementStart.h"
#include "device/gpx/iGpx.h"

namespace device {

SettingsReapplication::SettingsReapplication(IConfiguration& config, TdcParams& tdc, DldParams& dld, DevParams& dev,
                                             DeviceSettings& settings, DeferredSettings& device_lock)
    : config_(config),
      tdc_(tdc),
      dld_(dld),
      dev_(dev),
      settings_(settings),
      device_lock_(device_lock),
      views_(tdc, device_lock) {}

void SettingsReapplication::take_queued_changes() {
    device_lock_.drain();
    if (settings_.debug_level != 0) config_.reload();
}

void SettingsReapplication::reapply(DeviceHardware& hardware, iDLD& device,
                                    std::function<bool(bool)> set_chrono_stack_flag,
                                    iTransformation* transformation) {
    // The change checks and the values they take come from one state of the
    // configuration, whatever a client's reader or reload does meanwhile.
    const IConfiguration config = config_.frozen();
    // Holds the local frozen configuration and a reference to the sensor and chips of `hardware`,
    // so it must not be kept beyond this call.
    ReapplyContext context{config,
                           tdc_,
                           dld_,
                           dev_,
                           settings_,
                           hardware.gpx(),
                           hardware.fpga(),
                           hardware.i2c(),
                           hardware.sensor(),
                           device,
                           device_lock_,
                           std::move(set_chrono_stack_flag),
                           &sleep_ms,
                           transformation,
                           last_start_snapshot_};
    reapply_configuration(context);
}

void SettingsReapplication::prepare_reading(iGpx& gpx, const std::function<bool(bool)>& set_start_flag) {
    set_start_flag(tdc_.ext_gpx_start);
    // Every chip is master-reset before every measurement.
    const size_t chips = std::min<size_t>(tdc_.gpx_count, tdc_.gpx_images.size());
    // Chip n has its registers from address 16 * n, so register 4 of chip 2 is at 36. The reset
    // bit goes only into the written word, not into the stored image.
    for (size_t n = 0; n < chips; ++n)
        gpx.write_register(static_cast<uint32_t>(16 * n + 4), tdc_.gpx_images[n][4] | kGpxMasterReset);
}

} // namespace device
