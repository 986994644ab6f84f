// The module's Device: a handle that owns the Ethernet device object.
#include "modules/common/Device.h"
#include "modules/common/ModuleVersion.h"
#include "modules/module45/DevicePriv.h"

const ModuleVersion kModuleVersion = {0, 3, 82};

Device::Device(const char* init) : priv_(std::make_unique<Priv>(init, events_)) {}

Device::~Device() = default;

int Device::fpga_init(const char* text) { return priv_->fpga_init(text); }
int Device::fpga_reset() { return priv_->fpga_reset(); }
int Device::reg_set(unsigned address, unsigned value) { return priv_->reg_set(address, value); }
int Device::reg_get(unsigned address, unsigned* value) { return priv_->reg_get(address, value); }
int Device::read_data(void* buffer, unsigned size) { return priv_->read_data(buffer, size); }
int Device::status_info(int which, int* out) { return priv_->status_info(which, out); }
