#pragma once

#include <memory>
#include <mutex>

namespace device {

class CFPGA;

// The lock of one FPGA's I2C bus. Every I2C master built over the same FPGA
// gets the same lock, so transfers from the device object, the EEPROM reader,
// the outside library and the C interface never interleave their bus steps.
// It is recursive so that a caller holding the bus for a combined transfer
// (address write, then read) can run the single transfers inside it.
using I2CBusMutex = std::recursive_mutex;

// The bus lock of `fpga`, created on first request. It lives as long as some
// holder keeps it; the holder must also keep the FPGA alive, so an FPGA
// created later at the same address cannot inherit a stale lock.
std::shared_ptr<I2CBusMutex> i2c_bus_lock(const CFPGA& fpga);

} // namespace device
