// Exports of the device's I2C bus (TWI).
#include "api/FacadeRegistry.h"
#include "api/SingleDevice.h"
#include "core/ReturnCodes.h"

using api::iSuperFacade;
using api::LogForm;
using api::single_device;
using api::with_device;

extern "C" {

int zk_twi_write2(int handle, uint8_t address, const void* buf, size_t length, int flags) {
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        // Null with length 0 is let through, so a transfer without payload still reaches the bus
        // code.
        if (!buf && length > 0) return kBadArguments;
        return f.twi_write(address, buf, length, flags);
    });
}

int zk_twi_write(uint8_t address, const void* buf, int length, int flags) {
    // A negative length would turn into an enormous transfer.
    if (length < 0) return kBadArguments;
    // The sign was checked before the device lookup, so a negative length gives kBadArguments even
    // when no device is open.
    return zk_twi_write2(single_device().current_device, address, buf, static_cast<size_t>(length), flags);
}

int zk_twi_read2(int handle, uint8_t address, void* buf, size_t length, int flags) {
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        // Same rule as for writing: null is allowed only when no byte is to be stored.
        if (!buf && length > 0) return kBadArguments;
        return f.twi_read(address, buf, length, flags);
    });
}

int zk_twi_read(uint8_t address, void* buf, int length, int flags) {
    // Checked before the cast, because -1 as a size_t would be the largest length there is.
    if (length < 0) return kBadArguments;
    return zk_twi_read2(single_device().current_device, address, buf, static_cast<size_t>(length), flags);
}

int zk_twi_set_epot2(int handle, unsigned index, unsigned number, uint8_t value) {
    // index, number and value are passed on unchecked; any limits on them are the facade's to
    // apply.
    return with_device(handle, LogForm::L, &iSuperFacade::twi_set_epot, index, number, value);
}

int zk_twi_set_epot(unsigned index, unsigned number, uint8_t value) {
    return zk_twi_set_epot2(single_device().current_device, index, number, value);
}

} // extern "C"
