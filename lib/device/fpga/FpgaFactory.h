#pragma once

#include <memory>

#include "device/fpga/CFPGA.h"

namespace device {

// Loads (or reuses) the transport module of `class_number` and opens one
// device through the proxy that suits the module's exports: FpgaProxy2 for
// `module_entry2`, else FpgaProxy1 for `module_entry1`, else FpgaProxy.
// `module_init` is the device's serial text, `fpga_init` its firmware text.
// A module that cannot be loaded raises error::DeviceClassLoad with the
// loader's text; the proxies' own errors pass through.
std::unique_ptr<CFPGA> fpga_factory(unsigned class_number, const char* module_init, const char* fpga_init);

} // namespace device
