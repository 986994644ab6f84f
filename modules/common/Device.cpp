// The calls of the module's Device that are the same in every module; each
// module supplies the constructor, which builds its own device object.
#include "modules/common/Device.h"

#include "modules/common/ModuleCodes.h"

Device::~Device() = default;

int Device::fpga_init(const char* text) { return priv_->fpga_init(text); }
int Device::fpga_reset() { return priv_->fpga_reset(); }
int Device::reg_set(unsigned address, unsigned value) { return priv_->reg_set(address, value); }
int Device::reg_get(unsigned address, unsigned* value) { return priv_->reg_get(address, value); }
int Device::read_data(void* buffer, unsigned size) { return priv_->read_data(buffer, size); }
int Device::status_info(int which, int* out) { return priv_->status_info(which, out); }

int Device::set_callback(void* context, FpgaCbf callback, int flags) {
    if (flags != 0) return module_code::kFailure;
    events_.set(context, callback);
    return 0;
}
