#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "device/i2c/I2CBusLock.h"

namespace device {

class CFPGA;

// The most bytes one read transfer carries; longer reads are split into
// transfers of this size (as the configuration EEPROM is read).
constexpr std::size_t kMaxI2cReadTransfer = 64;

// Driver of the FPGA's I2C bus master, one bus step per FPGA register access:
// register 56 clock divider, 57 control (0 off, 0xC0 on), 58 command word,
// 24 status (bit 15 no acknowledge, bits 0-7 the byte received).
//
// Copies share the FPGA. Each transfer holds the bus lock of its FPGA from
// the start condition to its last step, so transfers of different callers
// never interleave; `claim_bus` holds it across several transfers.
class CI2C {
public:
    explicit CI2C(std::shared_ptr<CFPGA> fpga);

    // Stops the master, sets the clock divider and enables it again.
    // error::TwiFailure "I2C[22]: Unable to initialize I2C module" when any
    // of the three register writes is refused.
    void init(uint16_t divider);

    // 0, -71 (a register access failed) or -72 (no acknowledge; a stop has
    // been sent). The read address is not reduced to 7 bits, the write
    // address is.
    int read(uint8_t address, uint8_t* buffer, int length, bool stop);
    int write(uint8_t address, const uint8_t* data, int length, bool stop);

    // `write` that raises: error::TwiNak on -72, error::TwiFailure on -71.
    int write_checked(uint8_t address, const uint8_t* data, int length, bool stop);

    // DS1805 digital potentiometer at address 40-47, value 0-255.
    int set_pot(unsigned address, unsigned value);
    // DS3902 variable resistor: address 0-127 but not 81, resistor 0 or 1,
    // value 0-255.
    int set_ds3902_resistor(unsigned address, unsigned resistor, unsigned value);
    int set_ds3902_control(unsigned address, uint8_t first, uint8_t second);

    // Holds the bus for a transfer made of several steps of this interface
    // (e.g. a memory address written without stop, then read back).
    std::unique_lock<I2CBusMutex> claim_bus() const { return std::unique_lock<I2CBusMutex>(*bus_); }

    CFPGA& fpga() const { return *fpga_; }

private:
    std::shared_ptr<CFPGA> fpga_;
    std::shared_ptr<I2CBusMutex> bus_;
};

// The same transfers as CI2C::read and CI2C::write with the same codes, for
// the C interface: they report nothing on the way.
int twi_read(CI2C& i2c, uint8_t address, void* buffer, std::size_t length, bool stop);
int twi_write(CI2C& i2c, uint8_t address, const void* data, std::size_t length, bool stop);

} // namespace device
