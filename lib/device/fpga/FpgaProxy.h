#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zkModule/FairLock.h"
#include "zkModule/FpgaIface.h"
#include "device/fpga/CFPGA.h"
#include "core/Library.h"

namespace device {

// CFPGA over a module's handle-form table (`module_entry`, module version
// 0.1 or later). Register and data calls are serialised per device by the
// proxy's lock; the module offers no event channel, so the library
// learns the end of an acquisition from the data stream alone.
class FpgaProxy final : public CFPGA {
public:
    // Checks the module version, opens the device with `module_init` and
    // initialises its FPGA with `fpga_init`. Raises error::DeviceClassLoad,
    // error::DeviceClassVersion, error::DeviceClassInit (module create
    // failed) or error::FpgaInit.
    FpgaProxy(std::shared_ptr<Library> module, const char* module_init, const char* fpga_init);
    ~FpgaProxy() override;
    FpgaProxy(const FpgaProxy&) = delete;
    FpgaProxy& operator=(const FpgaProxy&) = delete;

    bool fpga_init(const std::string& init_text) override;
    bool fpga_reset() override;
    bool reg_set_impl(uint32_t address, uint32_t value) override;
    bool reg_get_impl(uint32_t address, uint32_t& value) override;
    int buffer_size() override;
    int read_data(void* buffer, int size) override;

private:
    const FpgaIface* table_ = nullptr;
    int handle_ = -1;
    std::shared_ptr<Library> module_;
    // Register and data calls one at a time, served in arrival order: the
    // reader thread's next read cannot overtake a register call that waits
    // while a read blocks in the module.
    FairLock lock_;
};

} // namespace device
