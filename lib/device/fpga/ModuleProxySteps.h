#pragma once

#include <string>

#include "core/Library.h"
#include "device/fpga/ModuleErrorText.h"

namespace device {

// What tells the three module proxies apart while they are built: the name
// and lines their messages carry, the table export they use and the oldest
// module version they accept.
struct ProxyProfile {
    const char* file;         // source name in messages
    const char* log_name;     // prefix of the debug lines
    const char* table_export; // "module_entry", "module_entry1" or "module_entry2"
    int minimum_minor;
    const char* minimum_version; // as the refusal names it
    int line_no_version;
    int line_version_refused;
    int line_no_table;
    int line_create_failed;
    int line_fpga_init_failed;
    ModuleErrorTable error_table;
};

// "<file>[<line>]: <text>"
std::string proxy_message(const ProxyProfile& profile, int line, const std::string& text);

// Calls the module's `module_version` and accepts major 0 with a minor of at
// least the profile's minimum (at the minimum, a patch of 0 or more).
// error::DeviceClassLoad without the function, error::DeviceClassVersion for
// a refused version.
void check_module_version(const Library& module, const ProxyProfile& profile);

// error::DeviceClassLoad when the module has no table export (or it hands
// out no table).
[[noreturn]] void raise_no_table(const ProxyProfile& profile);

// Text of a failed `create`: "could not initialize module iface: " and the
// module code's text.
std::string create_failure_message(const ProxyProfile& profile, int code);

// error::FpgaInit "Could not initialize fpga".
[[noreturn]] void raise_fpga_init_failure(const ProxyProfile& profile);

// The table the profile's export hands out.
template <class Table>
const Table* module_table(const Library& module, const ProxyProfile& profile) {
    using Entry = const Table* (*)();
    const auto entry = module.get_function<Entry>(profile.table_export);
    const Table* table = entry ? entry() : nullptr;
    if (!table) raise_no_table(profile);
    return table;
}

// Debug lines of the construction steps.
void log_creating_device(const ProxyProfile& profile, const char* module_init);
void log_device_created(const ProxyProfile& profile);
void log_initializing_fpga(const ProxyProfile& profile, const char* fpga_init);
void log_fpga_initialized(const ProxyProfile& profile);

// Texts handed to a module are never null.
inline const char* module_text(const char* text) { return text ? text : ""; }

} // namespace device
