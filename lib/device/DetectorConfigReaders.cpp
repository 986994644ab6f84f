/*
 * Turns configuration keys into the I2C settings and the DLD time windows, and rescales such
 * windows. The I2C reader works from the bus switch down to the modules and then the resistor
 * list, and stops early where a level is absent. Optional modules are recognised by their address
 * alone: one outside the 7-bit range means the module is not there. The window reader either
 * overlays the present keys on existing values or replaces the whole window.
 */
#include "device/DetectorConfigReaders.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/Log1.h"
#include "config/IConfiguration.h"
#include "config/iIniFileStaticTypedConfig.h"
#include "device/DeviceKeys.h"

namespace device {

namespace {

// The cast turns a negative address into a large unsigned value, so one comparison rejects both
// ends: -1 and 128 fail, 0 and 127 pass.
bool is_7bit_address(int address) { return static_cast<unsigned>(address) <= 127u; }

// The entry count the list is sized to; a count outside the range is
// reported and limited.
unsigned resistor_list_size(int count) {
    // A count of 200 becomes 128 and -5 becomes 0; the limited value is what sizes the list, so a
    // bad count cannot drive the resize.
    const int size = std::clamp(count, 0, kMaxResistorEntries);
    if (size != count)
        log1().log_ee("I2C:ResCount %d is out of range 0..%d, using %d\n", count, kMaxResistorEntries, size);
    return static_cast<unsigned>(size);
}

void read_resistor(ResistorEntry& entry, unsigned index, const IConfiguration& config, int burst_value) {
    const std::string key = device::keys::kResPrefix + std::to_string(index);
    // An absent address reads as 0, which passes the check below, so such an entry is still read
    // in full.
    entry.address = config.get_int(key + device::keys::kResAddressSuffix, 0);
    if (!is_7bit_address(entry.address)) return;
    const std::string type = config.get_string(key + device::keys::kResTypeSuffix, "DS3902");
    if (type == "DS3902") {
        entry.kind = 0;
    } else if (type == "DS1805") {
        entry.kind = 1;
    }
    // With burst value 2, entry 3 takes value0 from its Burst2 key and leaves value1 as it was;
    // entry 4 reads the plain Value0 and Value1 keys. An absent value reads as -1.
    if (burst_value < 1 || index > 3) {
        entry.value0 = config.get_int(key + device::keys::kResValue0Suffix, -1);
        entry.value1 = config.get_int(key + device::keys::kResValue1Suffix, -1);
    } else {
        entry.value0 = config.get_int(key + device::keys::kResBurstSuffix + std::to_string(burst_value), -1);
    }
}

} // namespace

void read_i2c_config(I2cSettings& settings, const IConfiguration& config,
                     const config::iIniFileStaticTypedConfig& typed, int burst_value) {
    settings.present = config.get_bool(device::keys::kI2c, false);
    if (!settings.present) return;

    settings.clock_divider = static_cast<uint16_t>(typed.i2c().clock_divider());

    // The default of 128 lies just past the valid range, so a missing key counts as no module. The
    // start-stop-rule address below works the same way.
    settings.divider_module_address = config.get_int(device::keys::kDividerModuleAddress, 128);
    settings.divider_module_present = is_7bit_address(settings.divider_module_address);
    if (settings.divider_module_present) settings.divider_factor = config.get_int(device::keys::kDividerFactor, 16);

    const int rule_address = config.get_int(device::keys::kStartStopRuleModuleAddress, 128);
    settings.start_stop_rule_module_present = is_7bit_address(rule_address);
    if (settings.start_stop_rule_module_present) settings.start_stop_rule_module_address = rule_address;

    settings.resistor_count = resistor_list_size(config.get_int(device::keys::kResCount, 0));
    if (settings.resistor_count == 0) return;
    settings.resistors.resize(settings.resistor_count);
    for (unsigned i = 0; i < settings.resistor_count; ++i)
        read_resistor(settings.resistors[i], i, config, burst_value);
}

void read_dld_windows(vocabulary::DldWindow& window, const IConfiguration& config, const std::string& prefix,
                      bool keep_absent) {
    if (keep_absent) {
        // A key that is absent (or does not convert) reads as this marker.
        constexpr int kAbsent = 0x7ffffffe;
        // Leaves the value untouched when the marker comes back, so the limits already in the
        // window act as the defaults.
        const auto read = [&](const char* name, int& value) {
            const int result = config.get_int(prefix + name, kAbsent);
            if (result != kAbsent) value = result;
        };
        read(device::keys::kWindowTimeDif1Min, window.time_dif1_min);
        read(device::keys::kWindowTimeDif1Max, window.time_dif1_max);
        read(device::keys::kWindowTimeDif2Min, window.time_dif2_min);
        read(device::keys::kWindowTimeDif2Max, window.time_dif2_max);
        read(device::keys::kWindowSumDifMin, window.sum_dif_min);
        read(device::keys::kWindowSumDifMax, window.sum_dif_max);
        read(device::keys::kWindowTimeout, window.timeout);
        return;
    }
    window.timeout = config.get_int(prefix + device::keys::kWindowTimeout, 0);
    window.time_dif1_min = config.get_int(prefix + device::keys::kWindowTimeDif1Min, -4096);
    window.time_dif1_max = config.get_int(prefix + device::keys::kWindowTimeDif1Max, 4095);
    window.time_dif2_min = config.get_int(prefix + device::keys::kWindowTimeDif2Min, -4096);
    window.time_dif2_max = config.get_int(prefix + device::keys::kWindowTimeDif2Max, 4095);
    window.sum_dif_min = config.get_int(prefix + device::keys::kWindowSumDifMin, -256);
    window.sum_dif_max = config.get_int(prefix + device::keys::kWindowSumDifMax, 255);
}

void scale_dld_window(vocabulary::DldWindow& window, int a, int b) {
    if (b == 0) return;
    const auto scale = [a, b](int& value) {
        // Multiplying in 64 bits keeps the product of two ints from overflowing before the
        // division. With a = 3 and b = 2, -4096 becomes -6144; with a = 1 and b = 2, -255 becomes
        // -127.
        const int64_t scaled = static_cast<int64_t>(a) * value / b;
        value = static_cast<int>(std::clamp<int64_t>(scaled, INT_MIN, INT_MAX));
    };
    scale(window.time_dif1_min);
    scale(window.time_dif1_max);
    scale(window.time_dif2_min);
    scale(window.time_dif2_max);
    scale(window.sum_dif_min);
    scale(window.sum_dif_max);
}

} // namespace device
