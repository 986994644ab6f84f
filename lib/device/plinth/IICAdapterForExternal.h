#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/plinth/PlinthViews.h"

namespace device {

class CI2C;

// The device's I2C master as the outside library sees it. Every transfer ends
// with a stop. It adds no lock: the master holds its bus for each transfer.
class IICAdapterForExternal : public plinth::iIICBusAccess {
public:
    explicit IICAdapterForExternal(std::shared_ptr<CI2C> i2c);

    unsigned version() const override { return 0; }

    // ReadError when the address is not a 7-bit address, the count is above
    // what one read transfer carries (kMaxI2cReadTransfer) or the master
    // reports a failure; errors the master raises pass unchanged.
    std::vector<uint8_t> read(int address, unsigned count) override;

    // 0 when written; WriteError for an address that is not 7-bit, a vector
    // too long for one transfer, or any library error of the master.
    int write(int address, const std::vector<uint8_t>& data) override;

private:
    std::shared_ptr<CI2C> i2c_;
};

} // namespace device
