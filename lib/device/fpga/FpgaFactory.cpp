/*
 * Picks and builds the device proxy for a device class. The class's module comes from the
 * process-wide cache, its exports are probed from `module_entry2` downwards, and the first match
 * decides which proxy class opens the device. The proxy takes its own share of the module, so the
 * library outlives this call for as long as the device does.
 */
#include "device/fpga/FpgaFactory.h"

#include "core/Log1.h"
#include "core/errors.h"
#include "device/fpga/FpgaProxy.h"
#include "device/fpga/FpgaProxy1.h"
#include "device/fpga/FpgaProxy2.h"
#include "device/fpga/ModuleCache.h"

namespace device {

namespace {

std::unique_ptr<CFPGA> open_device(const std::shared_ptr<Library>& module, const char* module_init,
                                   const char* fpga_init) {
    // The order matters: a module exporting both `module_entry` and `module_entry2` gets
    // FpgaProxy2. If that constructor throws, the simpler proxies are not tried.
    if (module->get_symbol("module_entry2")) {
        log1().log_d4("fpga_factory: trying to create fpgaproxy2...\n");
        return std::make_unique<FpgaProxy2>(module, module_init, fpga_init);
    }
    if (module->get_symbol("module_entry1")) {
        log1().log_d4("fpga_factory: trying to create fpgaproxy1...\n");
        return std::make_unique<FpgaProxy1>(module, module_init, fpga_init);
    }
    log1().log_d4("fpga_factory: trying to create fpgaproxy...\n");
    return std::make_unique<FpgaProxy>(module, module_init, fpga_init);
}

} // namespace

std::unique_ptr<CFPGA> fpga_factory(unsigned class_number, const char* module_init, const char* fpga_init) {
    const int number = static_cast<int>(class_number);
    try {
        log1().log_d4("fpga_factory: trying to load dev class %d library...\n", number);
        const std::shared_ptr<Library> module = load_device_class_library(number);
        log1().log_d4("fpga_factory: ...ok\n");
        auto proxy = open_device(module, module_init, fpga_init);
        log1().log_d4("fpga_factory: ...ok\n");
        return proxy;
    } catch (const error::NoLibrary& failure) {
        throw error::DeviceClassLoad(failure.what());
    }
}

} // namespace device
