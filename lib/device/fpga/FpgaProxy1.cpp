/*
 * Supplies the `module_entry1` profile to the shared object-form base, which does all the opening
 * work, and then marks the proxy ready.
 */
#include "device/fpga/FpgaProxy1.h"

#include "device/fpga/ModuleProxySteps.h"

namespace device {

namespace {

// With a minimum minor of 2, version 0.1.9 is refused.
const ProxyProfile kProfile{"FpgaProxy1", "fpgaproxy1", "module_entry1",        2, "v0.2.0", 130, 140, 150,
                            158,          168,          ModuleErrorTable::Basic};

} // namespace

FpgaProxy1::FpgaProxy1(std::shared_ptr<Library> module, const char* module_init, const char* fpga_init)
    : ObjectFormProxy(std::move(module), module_init, fpga_init, kProfile) {
    construction_done(kProfile);
}

} // namespace device
