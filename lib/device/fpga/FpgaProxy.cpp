/*
 * Drives one device through a module's handle-based function table. The constructor runs a fixed
 * sequence of version check, table lookup, create and FPGA initialisation, and marks the proxy
 * ready only at the end. Afterwards each call passes the stored handle to the table.
 */
#include "device/fpga/FpgaProxy.h"

#include "core/errors.h"
#include "device/fpga/ModuleProxySteps.h"

namespace device {

namespace {

const ProxyProfile kProfile{"FpgaProxy", "fpgaproxy", "module_entry",         1, "v0.1.0", 130, 140, 150,
                            158,         169,         ModuleErrorTable::Basic};

} // namespace

FpgaProxy::FpgaProxy(std::shared_ptr<Library> module, const char* module_init, const char* fpga_init)
    : module_(std::move(module)) {
    check_module_version(*module_, kProfile);
    table_ = module_table<FpgaIface>(*module_, kProfile);

    log_creating_device(kProfile, module_init);
    const int handle = table_->create(module_text(module_init));
    // Only negative values are failures, so 0 is a valid handle. A result of -9, for example, puts
    // "device is already open" into the message.
    if (handle < 0) throw error::DeviceClassInit(create_failure_message(kProfile, handle));
    handle_ = handle;
    log_device_created(kProfile);

    log_initializing_fpga(kProfile, fpga_init);
    if (table_->fpga_init(handle_, module_text(fpga_init)) < 0) {
        // The destructor does not run when a constructor throws, so the handle has to be released
        // here.
        table_->destroy(handle_);
        raise_fpga_init_failure(kProfile);
    }
    log_fpga_initialized(kProfile);
    set_ready();
}

// The body runs before `module_` is released, so the table's code is still loaded for this call.
FpgaProxy::~FpgaProxy() { table_->destroy(handle_); }

bool FpgaProxy::fpga_init(const std::string& init_text) { return table_->fpga_init(handle_, init_text.c_str()) >= 0; }

bool FpgaProxy::fpga_reset() { return table_->fpga_reset(handle_) >= 0; }

bool FpgaProxy::reg_set_impl(uint32_t address, uint32_t value) {
    std::lock_guard<FairLock> guard(lock_);
    return table_->reg_set(handle_, address, value) == 0;
}

bool FpgaProxy::reg_get_impl(uint32_t address, uint32_t& value) {
    std::lock_guard<FairLock> guard(lock_);
    // Seeded with the caller's value, so a module that writes nothing leaves it unchanged.
    unsigned read = value;
    const int result = table_->reg_get(handle_, address, &read);
    value = read;
    return result == 0;
}

int FpgaProxy::buffer_size() { return table_->buffer_size(handle_); }

int FpgaProxy::read_data(void* buffer, int size) {
    std::lock_guard<FairLock> guard(lock_);
    // A negative size must not turn into a huge unsigned one on the module's side.
    return table_->read_data(handle_, buffer, size > 0 ? static_cast<unsigned>(size) : 0u);
}

} // namespace device
