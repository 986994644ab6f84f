/*
 * Adds a status query to the shared object-form proxy. The base constructor opens the device
 * first, then the status binding is chosen once, so later queries need no check for a missing
 * table entry.
 */
#include "device/fpga/FpgaProxy2.h"

#include "device/fpga/ModuleProxySteps.h"

namespace device {

namespace {

const ProxyProfile kProfile{"FpgaProxy2",
                            "FpgaProxy2",
                            "module_entry2",
                            2,
                            "v0.2.0",
                            123,
                            133,
                            142,
                            150,
                            160,
                            ModuleErrorTable::WithStatusInfo};

} // namespace

FpgaProxy2::FpgaProxy2(std::shared_ptr<Library> module, const char* module_init, const char* fpga_init)
    : ObjectFormProxy(std::move(module), module_init, fpga_init, kProfile) {
    if (table().status_info)
        status_binding_ = [this](int which, int* out) { return table().status_info(device(), which, out); };
    else
        status_binding_ = [](int, int*) { return -1; };
    // Comes last so that the proxy is not marked ready before its status binding exists.
    construction_done(kProfile);
}

int FpgaProxy2::status_info() {
    int value = 0;
    // The result code is dropped; `value` keeps its initial 0 if nothing is written.
    status_binding_(0, &value);
    return value;
}

} // namespace device
