#include "device/plinth/IICAdapterForExternal.h"

#include <climits>
#include <utility>

#include "core/Exception.h"
#include "device/i2c/I2C.h"

namespace device {

namespace {

// The master would cut a wider value down to its low bits and so reach a
// different device than the one asked for.
bool is_device_address(int address) { return address >= 0 && address <= 0x7F; }

bool fits_transfer(std::size_t length) { return length <= static_cast<std::size_t>(INT_MAX); }

// Checked before the buffer is made: a count beyond one transfer could ask
// for gigabytes and hold the bus for as many steps.
bool fits_read_transfer(unsigned count) { return count <= kMaxI2cReadTransfer; }

} // namespace

IICAdapterForExternal::IICAdapterForExternal(std::shared_ptr<CI2C> i2c) : i2c_(std::move(i2c)) {}

std::vector<uint8_t> IICAdapterForExternal::read(int address, unsigned count) {
    if (!is_device_address(address)) throw ReadError("I2C address out of range");
    if (!fits_read_transfer(count)) throw ReadError("I2C read too long");
    std::vector<uint8_t> data(count);
    if (i2c_->read(static_cast<uint8_t>(address), data.data(), static_cast<int>(count), true) < 0)
        throw ReadError("I2C read failed");
    return data;
}

int IICAdapterForExternal::write(int address, const std::vector<uint8_t>& data) {
    if (!is_device_address(address)) throw WriteError("I2C address out of range");
    if (!fits_transfer(data.size())) throw WriteError("I2C write too long");
    try {
        return i2c_->write_checked(static_cast<uint8_t>(address), data.data(), static_cast<int>(data.size()), true);
    } catch (const Exception& e) {
        throw WriteError(e.what());
    }
}

} // namespace device
