#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zkModule/FairLock.h"
#include "zkModule/FpgaIface.h"
#include "device/fpga/CFPGA.h"
#include "device/fpga/CallbackRelay.h"
#include "core/Library.h"

namespace device {

struct ProxyProfile;

// What FpgaProxy1 and FpgaProxy2 share: a CFPGA over a module's object-form
// table (`FpgaIface1` or `FpgaIface2`), which names the device by the
// pointer its `create` returned and may offer an event callback (entry 9).
//
// Only reg_set, reg_get and read_data take the per-device lock; the
// module calls the event callback from inside read_data, that is with the
// lock held, so the callback must not touch the device's registers.
template <class Table>
class ObjectFormProxy : public CFPGA {
public:
    ~ObjectFormProxy() override;
    ObjectFormProxy(const ObjectFormProxy&) = delete;
    ObjectFormProxy& operator=(const ObjectFormProxy&) = delete;

    bool fpga_init(const std::string& init_text) override;
    bool fpga_reset() override;
    bool reg_set_impl(uint32_t address, uint32_t value) override;
    bool reg_get_impl(uint32_t address, uint32_t& value) override;
    int buffer_size() override;
    int read_data(void* buffer, int size) override;

    // -1 when the module has no set_callback entry; otherwise the entry's
    // result (non-zero flags are refused by the module and change nothing).
    int set_callback(void* context, FpgaCbf callback, int flags) override;

protected:
    // Checks the module version, opens the device and initialises its FPGA;
    // the derived proxy finishes with `construction_done`. Raises
    // error::DeviceClassLoad, error::DeviceClassVersion,
    // error::NoDeviceFound (module create failed) or error::FpgaInit.
    ObjectFormProxy(std::shared_ptr<Library> module, const char* module_init, const char* fpga_init,
                    const ProxyProfile& profile);

    void construction_done(const ProxyProfile& profile);

    const Table& table() const { return *table_; }
    void* device() const { return device_; }

private:
    const Table* table_ = nullptr;
    void* device_ = nullptr;
    std::shared_ptr<Library> module_;
    std::function<int(void* context, FpgaCbf callback, int flags)> callback_binding_;
    CallbackRelay relay_;
    // Register and data calls one at a time, served in arrival order: the
    // reader thread's next read cannot overtake a register call that waits
    // while a read blocks in the module.
    FairLock lock_;
};

extern template class ObjectFormProxy<FpgaIface1>;
extern template class ObjectFormProxy<FpgaIface2>;

} // namespace device
