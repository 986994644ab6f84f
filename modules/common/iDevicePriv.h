#pragma once

// What a module's device object does for its Device handle. Each module
// derives its Device::Priv from this and builds it in Device's constructor;
// the handle's other calls are the same in every module (Device.cpp).
class iDevicePriv {
public:
    virtual ~iDevicePriv() = default;
    virtual int fpga_init(const char* text) = 0;
    virtual int fpga_reset() = 0;
    virtual int reg_set(unsigned address, unsigned value) = 0;
    virtual int reg_get(unsigned address, unsigned* value) = 0;
    virtual int read_data(void* buffer, unsigned size) = 0;
    virtual int status_info(int which, int* out) = 0;
};
