// Measurement control exports.
#include "api/FacadeRegistry.h"
#include "api/SingleDevice.h"

using api::iSuperFacade;
using api::LogForm;
using api::single_device;
using api::with_device;

extern "C" {

// Start a measurement on the device of this handle. The lambda supplies the 0 of the success case,
// and an Exception raised inside it becomes the caller's code.
int zk_tdc_start_measure2(int handle, unsigned milliseconds) {
    // The operation reports failure by raising only.
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        f.start_measure(milliseconds);
        return 0;
    });
}

int zk_tdc_start_measure(unsigned milliseconds) {
    // The current device is looked up on each call. After a successful zk_tdc_deinit it is
    // kNoDevice, so a closed device's old handle is not used again.
    return zk_tdc_start_measure2(single_device().current_device, milliseconds);
}

int zk_tdc_interrupt2(int handle) { return with_device(handle, LogForm::L, &iSuperFacade::interrupt); }

int zk_tdc_interrupt(void) { return zk_tdc_interrupt2(single_device().current_device); }

int zk_tdc_get_status2(int handle, int* status) {
    // The null check sits inside the lambda, which needs a facade to run, so a null status gives
    // -51 only once the handle has led to an open device.
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) { return status ? f.get_status(status) : -51; });
}

int zk_tdc_get_status(int* status) { return zk_tdc_get_status2(single_device().current_device, status); }

int zk_tdc_set_complete_callback2(int handle, void* priv, zk_complete_callback_t callback) {
    return with_device(handle, LogForm::L, &iSuperFacade::set_complete_callback, priv, callback);
}

int zk_tdc_set_complete_callback(void* priv, zk_complete_callback_t callback) {
    return zk_tdc_set_complete_callback2(single_device().current_device, priv, callback);
}

int zk_tdc_set_iteration_number2(int handle, unsigned count) {
    return with_device(handle, LogForm::L, &iSuperFacade::set_iteration_number, count);
}

} // extern "C"
