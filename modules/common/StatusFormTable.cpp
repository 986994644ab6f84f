// The object-form table with status information (module_entry2), for the
// modules that offer it.
#include "modules/common/Device.h"
#include "zkModule/FpgaIface.h"
#include "modules/common/ModuleExport.h"
#include "modules/common/ModuleVersion.h"
#include "modules/common/ObjectForm.h"

namespace {

// Repeats the null check of the other entries because with_device is local to ObjectForm.cpp.
int status_info(void* device, int which, int* out) {
    return guarded([&] {
        if (!device) return module_code::kInvalidHandle;
        return static_cast<Device*>(device)->status_info(which, out);
    });
}

// The entries are matched to the fields of FpgaIface2 by position alone, so their order must
// follow that struct: counted from 0, module_version_numbers is entry 8 and status_info entry 10.
const FpgaIface2 kStatusTable = {object_form::create,
                                 object_form::destroy,
                                 object_form::fpga_init,
                                 object_form::fpga_reset,
                                 object_form::reg_set,
                                 object_form::reg_get,
                                 object_form::buffer_size,
                                 object_form::read_data,
                                 module_version_numbers,
                                 object_form::set_callback,
                                 status_info};

} // namespace

// Each call returns the same static table, which the caller must not free.
ZK_MODULE_EXPORT const FpgaIface2* module_entry2(void) { return &kStatusTable; }
