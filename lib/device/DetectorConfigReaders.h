#pragma once

#include <string>

#include "device/DeviceParams.h"
#include "config/iIniFileStaticTypedConfig.h"

class IConfiguration;

namespace device {

// Readers of the detector settings the device object takes from its
// configuration besides the typed view's TDC handling: the FPGA's I2C bus
// with its modules and resistors, and the DLD time windows.

// At most this many resistor entries are read: one per 7-bit I2C address.
constexpr int kMaxResistorEntries = 128;

// Fills the I2C settings. With I2C:I2C false nothing else is read. Otherwise:
// clock divider (typed view), divider module (I2C:DividerModuleAddress 0..127,
// then I2C:DividerFactor), start-stop-rule module
// (I2C:StartStopRuleModuleAddress 0..127) and the resistor list of
// I2C:ResCount entries from I2C:Res<i>Address, I2C:Res<i>Type ("DS3902" kind
// 0, "DS1805" kind 1, anything else keeps the kind) and I2C:Res<i>Value0/1,
// or I2C:Res<i>Burst<b> for the first four entries when `burst_value` b is 1
// or more. An entry whose address lies outside 0..127 keeps only its
// address. A resistor count outside 0..kMaxResistorEntries is logged at error
// level and limited to that range.
void read_i2c_config(I2cSettings& settings, const IConfiguration& config,
                     const config::iIniFileStaticTypedConfig& typed, int burst_value);

// Reads one DLD window from prefix + "TimeDif1Min" ... "Timeout". With
// `keep_absent` only the keys that are present replace values; otherwise
// every value is replaced, absent keys by the defaults (Timeout 0, windows
// -4096..4095, -4096..4095, -256..255).
void read_dld_windows(vocabulary::DldWindow& window, const IConfiguration& config, const std::string& prefix,
                      bool keep_absent);

// Each of the six window limits v becomes a x v / b, truncated toward zero
// (a result beyond the int range is limited to it); Timeout is unchanged. A
// `b` of 0 leaves the window unchanged.
void scale_dld_window(vocabulary::DldWindow& window, int a, int b);

} // namespace device
