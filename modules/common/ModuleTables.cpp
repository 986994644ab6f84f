// The exports every module has: module_version and the handle-form and
// object-form tables.
#include <memory>

#include "modules/common/Device.h"
#include "zkModule/FpgaIface.h"
#include "modules/common/HandleTable.h"
#include "modules/common/ModuleExport.h"
#include "modules/common/ModuleVersion.h"
#include "modules/common/ObjectForm.h"

// Shared by both tables and the module_version export; a null array gives kFailure and nothing is
// written.
int module_version_numbers(int version[3]) {
    if (!version) return module_code::kFailure;
    version[0] = kModuleVersion.major;
    version[1] = kModuleVersion.minor;
    version[2] = kModuleVersion.patch;
    return 0;
}

namespace {

// ---- handle form: the device is named by its slot

template <class Call>
int with_handle(int handle, Call&& call) noexcept {
    // The local shared_ptr keeps the device alive until the call returns, while the table's mutex
    // is held only during find. A long read on one handle therefore does not block calls on
    // others.
    return guarded([&] {
        const std::shared_ptr<Device> device = handle_table().find(handle);
        if (!device) return module_code::kInvalidHandle;
        return call(*device);
    });
}

int h_create(const char* init) {
    // create already turns exceptions from the Device constructor into codes; the outer guard
    // covers what create itself may throw.
    return guarded([&] { return handle_table().create([&] { return std::make_shared<Device>(init); }); });
}

int h_destroy(int handle) {
    return guarded([&] {
        // The slot's reference is dropped when this local ends, after take has released the mutex,
        // so tearing a device down does not hold up the table. A second destroy of the same handle
        // finds null and gets kInvalidHandle.
        std::shared_ptr<Device> device = handle_table().take(handle);
        return device ? 0 : module_code::kInvalidHandle;
    });
}

int h_fpga_init(int handle, const char* text) {
    return with_handle(handle, [&](Device& device) { return device.fpga_init(text); });
}

int h_fpga_reset(int handle) {
    return with_handle(handle, [](Device& device) { return device.fpga_reset(); });
}

int h_reg_set(int handle, unsigned address, unsigned value) {
    return with_handle(handle, [&](Device& device) { return device.reg_set(address, value); });
}

int h_reg_get(int handle, unsigned address, unsigned* value) {
    return with_handle(handle, [&](Device& device) { return device.reg_get(address, value); });
}

int h_buffer_size(int handle) {
    // The size is a constant, yet it goes through the lookup so that a bad handle gets
    // kInvalidHandle.
    return with_handle(handle, [](Device& device) { return device.buffer_size(); });
}

int h_read_data(int handle, void* buffer, unsigned size) {
    return with_handle(handle, [&](Device& device) { return device.read_data(buffer, size); });
}

// Entries are matched by position, so their order must follow FpgaIface. h_destroy, h_fpga_reset
// and h_buffer_size have the same signature, and swapping them would still compile.
const FpgaIface kHandleTable = {h_create,  h_destroy,     h_fpga_init, h_fpga_reset,          h_reg_set,
                                h_reg_get, h_buffer_size, h_read_data, module_version_numbers};

// Also positional; set_callback comes last and has no counterpart in the handle table.
const FpgaIface1 kObjectTable = {object_form::create,      object_form::destroy,   object_form::fpga_init,
                                 object_form::fpga_reset,  object_form::reg_set,   object_form::reg_get,
                                 object_form::buffer_size, object_form::read_data, module_version_numbers,
                                 object_form::set_callback};

} // namespace

ZK_MODULE_EXPORT int module_version(int version[3]) { return module_version_numbers(version); }

// The caller gets a pointer to a constant static table, which it must not free.
ZK_MODULE_EXPORT const FpgaIface* module_entry(void) { return &kHandleTable; }

ZK_MODULE_EXPORT const FpgaIface1* module_entry1(void) { return &kObjectTable; }
