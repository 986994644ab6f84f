/*
 * Gives register access in two styles on top of the implementation's success flag: one raises
 * error::ConnectionLost on failure, the other returns the flag and leaves the decision to the
 * caller.
 */
#include "device/fpga/CFPGA.h"

#include "core/errors.h"

namespace device {

uint32_t& CFPGA::reg_get_checked(uint32_t& value, uint32_t address) {
    value = 0;
    if (!reg_get_impl(address, value)) throw error::ConnectionLost("FPGA[69]: Could not get fpga register");
    return value;
}

bool CFPGA::reg_get(uint32_t address, uint32_t& value) {
    // Reading into a zeroed local keeps the caller's old value from surviving a failed read.
    uint32_t read = 0;
    const bool ok = reg_get_impl(address, read);
    value = read;
    return ok;
}

int CFPGA::set_callback(void*, FpgaCbf, int) { return -9000; }

uint32_t CFPGA::reg_get10() {
    uint32_t value = 0;
    reg_get(10, value);
    return value;
}

const FpgaRegisterWindow& FpgaRegisterWindow::write(uint32_t value) const {
    if (!fpga->reg_set_impl(reg, value)) throw error::ConnectionLost("FPGA[57]: Could not set fpga register");
    return *this;
}

} // namespace device
