#pragma once

#include "device/fpga/ObjectFormProxy.h"

namespace device {

// CFPGA over a module's `module_entry1` table (module version 0.2 or later):
// object form with an event callback.
class FpgaProxy1 final : public ObjectFormProxy<FpgaIface1> {
public:
    FpgaProxy1(std::shared_ptr<Library> module, const char* module_init, const char* fpga_init);
};

} // namespace device
