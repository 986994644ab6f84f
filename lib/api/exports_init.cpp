// Initialisation, registry and overrides exports.
#include "api/FacadeRegistry.h"
#include "api/InitPaths.h"
#include "api/OverridesRegistry.h"
#include "api/SingleDevice.h"
#include "core/ReturnCodes.h"
#include "device/threads/CallbackThreadReaper.h"

namespace api {

namespace {

// The device's reference is let go before the close, which waits for every
// reference but the registry's own.
bool delivering_on_this_thread(int handle) {
    const auto device = device_registry().find_device(handle);
    return device && device->delivering_on_this_thread();
}

} // namespace

} // namespace api

using api::delivering_on_this_thread;
using api::device_registry;
using api::guarded;
using api::init_inifile_override;
using api::init_single_device;
using api::init_with_config_lines;
using api::kNoDevice;
using api::LogForm;
using api::overrides_registry;
using api::single_device;

extern "C" {

int zk_tdc_init_inifile(const char* ini_file) { return zk_tdc_init_inifile_override(ini_file, -1); }

int zk_tdc_init_inifile_override(const char* ini_file, int overrides_id) {
    return guarded(LogForm::L, [&] {
        device::wait_for_reaped_callback_threads();
        return init_inifile_override(ini_file, overrides_id);
    });
}

int zk_tdc_init_with_config_lines(const char* const* lines) {
    return guarded(LogForm::L, [&] {
        device::wait_for_reaped_callback_threads();
        return init_with_config_lines(lines);
    });
}

int zk_tdc_init(const char* ini_file) {
    if (single_device().current_device >= 0) return -16;
    return guarded(LogForm::L, [&] {
        device::wait_for_reaped_callback_threads();
        return init_single_device(ini_file);
    });
}

int zk_tdc_deinit2(int handle) {
    return guarded(LogForm::L, [&] {
        // Callback threads left by devices closed from their own callbacks
        // are joined at the next init or deinit.
        // From a data callback of the device itself the close would wait for
        // the very thread that delivers; it is refused like the pipe calls.
        if (delivering_on_this_thread(handle)) return kNotReady;
        device::wait_for_reaped_callback_threads();
        return device_registry().unregister_device(handle) ? 0 : kNoDevice;
    });
}

int zk_tdc_deinit(void) {
    auto& single = single_device();
    const int result = zk_tdc_deinit2(single.current_device);
    if (result == 0) {
        single.current_device = kNoDevice;
        // The histogram pipe belonged to the closed device; a later device
        // must not be refused because of it.
        single.current_histo_pipe = kNoDevice;
    }
    return result;
}

int zk_tdc_overrides_create(void) {
    return guarded(LogForm::M, [] { return overrides_registry().create(); });
}

int zk_tdc_overrides_add_entry(int id, const char* section, const char* key, const char* value) {
    return guarded(LogForm::M, [&] { return overrides_registry().add_entry(id, section, key, value); });
}

int zk_tdc_overrides_close(int id) {
    return guarded(LogForm::L, [&] { return overrides_registry().close(id); });
}

} // extern "C"
