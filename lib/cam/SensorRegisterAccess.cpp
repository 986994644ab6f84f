/*
 * Turns head and sensor register calls into ordered FPGA accesses. Public methods take the
 * one-count semaphore and then use the _locked helpers, which expect it to be held already; a
 * helper that called a public locking method would wait forever. Sensor transfers are built from
 * head writes, and those from window accesses, so the first failure travels up unchanged.
 */
#include "cam/SensorRegisterAccess.h"

#include <algorithm>
#include <cstdio>

#include "core/ConsoleText.h"
#include "core/errors.h"

namespace cam {

namespace {

constexpr int kFailed = error::CmosReg::kCode;
constexpr double kDegreesPerUnit = 0.03125;

// Address 50 passes and 51 is refused; a negative number converted to unsigned becomes huge and is
// refused too.
bool out_of_range(unsigned address) {
    if (address <= SensorRegisterAccess::kLastHeadRegister) return false;
    print_text(stdout, "error: address out of range\n");
    return true;
}

} // namespace

// The 16-bit cast makes bit 15 the sign before the shift drops the two low bits: 0x0C80 gives 800,
// or 25.0 degrees, and 0xFFFC gives -1, or -0.03125.
double head_temperature_low(uint32_t word) {
    const auto low = static_cast<int16_t>(word & 0xFFFFu);
    return static_cast<double>(low >> 2) * kDegreesPerUnit;
}

// Shifting the signed word by 18 drops the low half and bits 16 and 17 in one step: 0x0C800000
// gives 800, or 25.0 degrees.
double head_temperature_high(uint32_t word) {
    const auto whole = static_cast<int32_t>(word);
    return static_cast<double>(whole >> 18) * kDegreesPerUnit;
}

SensorRegisterAccess::SensorRegisterAccess(std::shared_ptr<iFpgaRegisters> fpga)
    : fpga_(std::move(fpga)), lock_(create_semaphore(1)) {
    if (!fpga_) throw error::CmosReg("SensorRegisterAccess[1]: no FPGA to reach the camera head");
}

int SensorRegisterAccess::write(unsigned address, unsigned value) {
    if (out_of_range(address)) return kFailed;
    lock_->wait();
    mt::SemaphoreGuard release(*lock_);
    return write_locked(address, value);
}

int SensorRegisterAccess::read(unsigned address, unsigned* value) {
    if (out_of_range(address)) return kFailed;
    unsigned fetched = 0;
    int result;
    {
        lock_->wait();
        mt::SemaphoreGuard release(*lock_);
        result = read_locked(address, fetched);
    }
    // The output changes only on success; with a null pointer the read still takes place and its
    // value is discarded.
    if (result == 0 && value) *value = fetched;
    return result;
}

int SensorRegisterAccess::sensor_write(unsigned address, unsigned value) {
    lock_->wait();
    mt::SemaphoreGuard release(*lock_);
    return transfer_locked(address | kSensorWriteFlag, value);
}

int SensorRegisterAccess::sensor_read(unsigned address, unsigned* value) {
    unsigned fetched = 0;
    int result;
    {
        lock_->wait();
        mt::SemaphoreGuard release(*lock_);
        // Clearing bit 15 keeps a read from turning into a write. The lock is held until the value
        // is fetched, since another transfer in between could replace it.
        result = transfer_locked(address & ~kSensorWriteFlag, 0);
        if (result == 0) result = read_locked(kHeadSensorReadValue, fetched);
    }
    if (result == 0 && value) *value = fetched;
    return result;
}

int SensorRegisterAccess::read_temperatures(double* t1, double* t2) {
    uint32_t word = 0;
    {
        lock_->wait();
        mt::SemaphoreGuard release(*lock_);
        if (!fpga_->reg_set(kTemperatureRequestRegister, 0)) return kFailed;
        if (!fpga_->reg_get(kTemperatureRegister, word)) return kFailed;
    }
    if (t1) *t1 = head_temperature_low(word);
    if (t2) *t2 = head_temperature_high(word);
    return 0;
}

int SensorRegisterAccess::set_fan_speed(int speed) {
    const auto clamped = static_cast<uint32_t>(std::clamp(speed, 0, 255));
    // A single FPGA access needs no lock; 300 is sent as 255 and -5 as 0.
    return fpga_->reg_set(kFanSpeedRegister, clamped) ? 0 : kFailed;
}

int SensorRegisterAccess::write_locked(unsigned address, unsigned value) {
    if (!fpga_->reg_set(kHeadAddressRegister, address)) return kFailed;
    if (!fpga_->reg_set(kHeadDataRegister, value)) return kFailed;
    return 0;
}

int SensorRegisterAccess::read_locked(unsigned address, unsigned& value) {
    if (!fpga_->reg_set(kHeadAddressRegister, address)) return kFailed;
    uint32_t fetched = 0;
    if (!fpga_->reg_get(kHeadDataRegister, fetched)) return kFailed;
    value = fetched;
    return 0;
}

// The command goes last because it starts the transfer with the address and value already in
// place; if either write fails, no command is sent.
int SensorRegisterAccess::transfer_locked(unsigned address_word, unsigned value) {
    int result = write_locked(kHeadSensorAddress, address_word);
    if (result == 0) result = write_locked(kHeadSensorValue, value);
    if (result == 0) result = write_locked(kHeadCommand, kCommandTransfer);
    return result;
}

} // namespace cam
