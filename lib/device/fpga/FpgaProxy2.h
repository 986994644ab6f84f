#pragma once

#include <functional>

#include "device/fpga/ObjectFormProxy.h"

namespace device {

// CFPGA over a module's `module_entry2` table (module version 0.2 or later):
// object form with an event callback and status information.
class FpgaProxy2 final : public ObjectFormProxy<FpgaIface2> {
public:
    FpgaProxy2(std::shared_ptr<Library> module, const char* module_init, const char* fpga_init);

    // The module's status 0 (the FIFO fill count its last read found); 0
    // when the module offers no status or refuses it.
    int status_info() override;

private:
    std::function<int(int which, int* out)> status_binding_;
};

} // namespace device
