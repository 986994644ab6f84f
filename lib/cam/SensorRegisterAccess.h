#pragma once

#include <cstdint>
#include <memory>

#include "cam/iFpgaRegisters.h"
#include "core/mt.h"

namespace cam {

// The camera head's registers as one sensor driver reaches them. The head
// has its own register space (addresses 0 to 50) behind a two-register
// window of the FPGA: register 10 takes the head address, register 11 the
// data. The sensor's own registers sit behind head registers again (3
// address, 4 value, 1 command, 5 value read).
//
// A window access takes two FPGA accesses and a sensor transfer four or
// five; each runs as one unit under the access lock, so that callers on
// several threads cannot move the window under each other's feet.
//
// Results: 0, or -95 for an address out of range or a failed FPGA access.
class SensorRegisterAccess {
public:
    static constexpr unsigned kLastHeadRegister = 50;

    // FPGA registers used directly.
    static constexpr uint32_t kHeadAddressRegister = 10;
    static constexpr uint32_t kHeadDataRegister = 11;
    static constexpr uint32_t kFanSpeedRegister = 28;
    static constexpr uint32_t kTemperatureRequestRegister = 29;
    static constexpr uint32_t kTemperatureRegister = 30;

    // Head registers of a sensor register transfer.
    static constexpr unsigned kHeadCommand = 1;
    static constexpr unsigned kHeadSensorAddress = 3;
    static constexpr unsigned kHeadSensorValue = 4;
    static constexpr unsigned kHeadSensorReadValue = 5;
    static constexpr uint32_t kCommandTransfer = 2;
    static constexpr uint32_t kSensorWriteFlag = 0x8000;

    // Keeps the FPGA alive as long as the access lives. error::System (-1000)
    // when no lock can be created, error::CmosReg (-95) without an FPGA.
    explicit SensorRegisterAccess(std::shared_ptr<iFpgaRegisters> fpga);
    SensorRegisterAccess(const SensorRegisterAccess&) = delete;
    SensorRegisterAccess& operator=(const SensorRegisterAccess&) = delete;

    // One head register. An address above 50 prints "error: address out of
    // range" on standard output and touches nothing.
    int write(unsigned address, unsigned value);
    int read(unsigned address, unsigned* value);

    // One sensor register transfer: head 3 (address, bit 15 for a write),
    // head 4 (value, 0 for a read), head 1 <- 2; a read then fetches head 5.
    // No range check of the sensor address or value: that is the driver's.
    int sensor_write(unsigned address, unsigned value);
    int sensor_read(unsigned address, unsigned* value);

    // The head's two temperatures in degrees Celsius: 14-bit two's
    // complement values in 1/32 degree, in bits 2-15 and 18-31 of FPGA
    // register 30, latched by writing 0 to register 29.
    int read_temperatures(double* t1, double* t2);
    // Clamped to 0..255.
    int set_fan_speed(int speed);

private:
    int write_locked(unsigned address, unsigned value);
    int read_locked(unsigned address, unsigned& value);
    int transfer_locked(unsigned address, unsigned value);

    std::shared_ptr<iFpgaRegisters> fpga_;
    std::unique_ptr<mt::Semaphore> lock_;
};

// The two temperatures of a raw register-30 word.
double head_temperature_low(uint32_t word);
double head_temperature_high(uint32_t word);

} // namespace cam
