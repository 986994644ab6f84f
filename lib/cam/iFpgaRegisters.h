#pragma once

#include <cstdint>

namespace cam {

// The FPGA registers a sensor driver needs, and nothing else: the camera
// head sits behind a register window of the FPGA. The device's FPGA access
// implements it, so the camera floor never sees the device.
class iFpgaRegisters {
public:
    virtual ~iFpgaRegisters() = default;

    // True when written.
    virtual bool reg_set(uint32_t address, uint32_t value) = 0;
    // Reads into `value` and reports whether the read succeeded.
    virtual bool reg_get(uint32_t address, uint32_t& value) = 0;
};

} // namespace cam
