/*
 * Holds the construction steps that do not depend on the type of a module's function table, so the
 * proxies share them. The profile passed to each step supplies the names, message line numbers and
 * version limits. A proxy checks the version before it fetches the table, and logs around its
 * create and initialisation calls.
 */
#include "device/fpga/ModuleProxySteps.h"

#include "zkModule/FpgaIface.h"
#include "core/Log1.h"
#include "core/errors.h"

namespace device {

std::string proxy_message(const ProxyProfile& profile, int line, const std::string& text) {
    return std::string(profile.file) + "[" + std::to_string(line) + "]: " + text;
}

void check_module_version(const Library& module, const ProxyProfile& profile) {
    const auto version_of = module.get_function<ModuleVersionFunction>("module_version");
    if (!version_of)
        throw error::DeviceClassLoad(proxy_message(profile, profile.line_no_version,
                                                   "Could not get version string of library"));
    // Zeroed so that a module which fills in nothing reads as 0.0.0, which a minimum minor of 1 or
    // more refuses.
    int version[3] = {0, 0, 0};
    version_of(version);
    const int major = version[0], minor = version[1], patch = version[2];
    // With a minimum minor of 2, versions 0.2.0 and 0.3.1 pass, while 0.1.9 and 1.0.0 are refused.
    const bool accepted = major == 0 &&
                          (minor > profile.minimum_minor || (minor == profile.minimum_minor && patch >= 0));
    if (!accepted)
        throw error::DeviceClassVersion(proxy_message(
            profile, profile.line_version_refused,
            "library version [" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) +
                "] is not supported. please use >= " + profile.minimum_version + " device modules"));
}

void raise_no_table(const ProxyProfile& profile) {
    throw error::DeviceClassLoad(proxy_message(profile, profile.line_no_table,
                                               "could not get fpga iface from the library"));
}

// Returns the text instead of throwing, because the callers raise different types: FpgaProxy uses
// DeviceClassInit, the object form NoDeviceFound.
std::string create_failure_message(const ProxyProfile& profile, int code) {
    return proxy_message(profile, profile.line_create_failed,
                         std::string("could not initialize module iface: ") +
                             module_error_text(code, profile.error_table));
}

void raise_fpga_init_failure(const ProxyProfile& profile) {
    throw error::FpgaInit(proxy_message(profile, profile.line_fpga_init_failed, "Could not initialize fpga"));
}

void log_creating_device(const ProxyProfile& profile, const char* module_init) {
    // `module_text` turns a null pointer into an empty string, so `%s` never receives null.
    log1().log_d4("%s: trying to initialize module iface with [%s]\n", profile.log_name, module_text(module_init));
}

void log_device_created(const ProxyProfile& profile) {
    log1().log_d4("%s: module iface initialized\n", profile.log_name);
}

void log_initializing_fpga(const ProxyProfile& profile, const char* fpga_init) {
    log1().log_d4("%s: trying to initialize fpga with [%s]\n", profile.log_name, module_text(fpga_init));
}

void log_fpga_initialized(const ProxyProfile& profile) { log1().log_d4("%s: fpga initialized\n", profile.log_name); }

} // namespace device
