#pragma once

#include <memory>

#include "zkModule/FpgaIface.h"
#include "modules/common/ModuleEvents.h"
#include "modules/common/iDevicePriv.h"

// One open detector as the module's tables name it: a small handle that owns
// the module's device object (Priv) and forwards every call to it. Each
// module defines Priv (an iDevicePriv) and the constructor in its own
// folder; the rest is the same everywhere (Device.cpp).
class Device {
public:
    class Priv;

    // The block size in which the library reads: 1 MiB in every module.
    static constexpr int kBufferSize = 0x100000;

    // Opens the detector the init string names. Raises ModuleError with the
    // module's code when that fails.
    explicit Device(const char* init);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int fpga_init(const char* text);
    int fpga_reset();
    int reg_set(unsigned address, unsigned value);
    int reg_get(unsigned address, unsigned* value);
    int read_data(void* buffer, unsigned size);
    int status_info(int which, int* out);

    // Flags other than 0: -1 and the earlier callback stays. Otherwise the
    // callback replaces any earlier one; 0.
    int set_callback(void* context, FpgaCbf callback, int flags);
    int buffer_size() const { return kBufferSize; }

private:
    // Declared before priv_: the device object raises events through it
    // until it is gone.
    EventCallback events_;
    std::unique_ptr<iDevicePriv> priv_;
};
