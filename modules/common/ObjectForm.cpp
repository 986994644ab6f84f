/*
 * Turns calls on an opaque pointer into calls on a Device: create hands the object out as a plain
 * pointer, the entries after destroy cast it back and forward their arguments through with_device,
 * and destroy deletes it.
 */
#include "modules/common/ObjectForm.h"

#include <memory>

#include "modules/common/Device.h"
#include "modules/common/ModuleExport.h"

namespace object_form {

namespace {

// Only the handle is checked here; null buffers or out pointers reach the Device method as they
// came. An exception leaving this noexcept function would end the process, so the null check and
// the call both run inside guarded.
template <class Call>
int with_device(void* device, Call&& call) noexcept {
    return guarded([&] {
        if (!device) return module_code::kInvalidHandle;
        return call(*static_cast<Device*>(device));
    });
}

} // namespace

int create(const char* init, void** device) {
    return guarded([&] {
        // Checked before anything is built, so a refused call leaves no Device without an owner.
        if (!device) return module_code::kFailure;
        // The library holds the device by this plain pointer until destroy.
        *device = std::make_unique<Device>(init).release();
        return 0;
    });
}

int destroy(void* device) {
    // Deletes the Device on return; a null pointer deletes nothing and still gives 0.
    std::unique_ptr<Device> owned(static_cast<Device*>(device));
    return 0;
}

int fpga_init(void* device, const char* text) {
    return with_device(device, [&](Device& d) { return d.fpga_init(text); });
}

int fpga_reset(void* device) {
    return with_device(device, [](Device& d) { return d.fpga_reset(); });
}

int reg_set(void* device, unsigned address, unsigned value) {
    return with_device(device, [&](Device& d) { return d.reg_set(address, value); });
}

int reg_get(void* device, unsigned address, unsigned* value) {
    return with_device(device, [&](Device& d) { return d.reg_get(address, value); });
}

int buffer_size(void* device) {
    return with_device(device, [](Device& d) { return d.buffer_size(); });
}

int read_data(void* device, void* buffer, unsigned size) {
    return with_device(device, [&](Device& d) { return d.read_data(buffer, size); });
}

int set_callback(void* device, void* context, FpgaCbf callback, int flags) {
    return with_device(device, [&](Device& d) { return d.set_callback(context, callback, flags); });
}

} // namespace object_form
