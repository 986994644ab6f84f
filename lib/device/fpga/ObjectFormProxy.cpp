/*
 * Implements the device calls common to both object-form tables. The constructor checks the
 * version, fetches the table, binds the callback entry, creates the device and initialises its
 * FPGA; the derived constructor then completes the sequence through `construction_done`. Events
 * travel from the module to the relay and from there to the callback registered last.
 */
#include "device/fpga/ObjectFormProxy.h"

#include "core/errors.h"
#include "device/fpga/ModuleProxySteps.h"

namespace device {

template <class Table>
ObjectFormProxy<Table>::ObjectFormProxy(std::shared_ptr<Library> module, const char* module_init,
                                        const char* fpga_init, const ProxyProfile& profile)
    : module_(std::move(module)) {
    check_module_version(*module_, profile);
    table_ = module_table<Table>(*module_, profile);
    // Bound before the device exists, so that nothing after `create` can
    // fail except the FPGA initialisation.
    if (table_->set_callback)
        callback_binding_ = [this](void* context, FpgaCbf callback, int flags) {
            // `device_` is read when the binding is called, not when it is made, so binding before
            // `create` still passes the final pointer.
            return table_->set_callback(device_, context, callback, flags);
        };
    else
        callback_binding_ = [](void*, FpgaCbf, int) { return -1; };

    log_creating_device(profile, module_init);
    void* device = nullptr;
    const int result = table_->create(module_text(module_init), &device);
    if (result < 0) throw error::NoDeviceFound(create_failure_message(profile, result));
    device_ = device;
    log_device_created(profile);

    log_initializing_fpga(profile, fpga_init);
    if (table_->fpga_init(device_, module_text(fpga_init)) < 0) {
        // A throwing constructor never reaches the destructor, so the device is destroyed here.
        table_->destroy(device_);
        raise_fpga_init_failure(profile);
    }
}

// Kept apart from the constructor so that a derived class can finish its own members before the
// proxy becomes ready.
template <class Table>
void ObjectFormProxy<Table>::construction_done(const ProxyProfile& profile) {
    log_fpga_initialized(profile);
    set_ready();
}

template <class Table>
ObjectFormProxy<Table>::~ObjectFormProxy() {
    table_->destroy(device_);
}

template <class Table>
bool ObjectFormProxy<Table>::fpga_init(const std::string& init_text) {
    return table_->fpga_init(device_, init_text.c_str()) >= 0;
}

template <class Table>
bool ObjectFormProxy<Table>::fpga_reset() {
    return table_->fpga_reset(device_) >= 0;
}

template <class Table>
bool ObjectFormProxy<Table>::reg_set_impl(uint32_t address, uint32_t value) {
    std::lock_guard<FairLock> guard(lock_);
    // Register calls succeed only on exactly 0, whereas `fpga_init` and `fpga_reset` accept any
    // non-negative result.
    return table_->reg_set(device_, address, value) == 0;
}

template <class Table>
bool ObjectFormProxy<Table>::reg_get_impl(uint32_t address, uint32_t& value) {
    std::lock_guard<FairLock> guard(lock_);
    unsigned read = value;
    const int result = table_->reg_get(device_, address, &read);
    value = read;
    return result == 0;
}

template <class Table>
int ObjectFormProxy<Table>::buffer_size() {
    return table_->buffer_size(device_);
}

template <class Table>
int ObjectFormProxy<Table>::read_data(void* buffer, int size) {
    std::lock_guard<FairLock> guard(lock_);
    // A negative size must not turn into a huge unsigned one on the module's side.
    return table_->read_data(device_, buffer, size > 0 ? static_cast<unsigned>(size) : 0u);
}

template <class Table>
int ObjectFormProxy<Table>::set_callback(void* context, FpgaCbf callback, int flags) {
    // The module only ever sees the relay, which keeps exceptions of the
    // library's callback out of module code.
    const int result = callback_binding_(&relay_, &CallbackRelay::deliver, flags);
    // The relay changes only once the module has accepted, so a refused call leaves the earlier
    // context and callback in place.
    if (result == 0) relay_.set(context, callback);
    return result;
}

// The member definitions are visible only here, so each table type needs its instantiation in this
// place, matched by the extern declaration in the header.
template class ObjectFormProxy<FpgaIface1>;
template class ObjectFormProxy<FpgaIface2>;

} // namespace device
