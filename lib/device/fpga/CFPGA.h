#pragma once

#include <cstdint>
#include <string>

#include "cam/iFpgaRegisters.h"

namespace device {

// Event callback of a transport module: (context, event).
using FpgaCbf = void (*)(void* context, int event);
constexpr int FPGA_EVENT_ACQ_STATE = 3;
constexpr int FPGA_EVENT_NEW_DATA = 4;

// The register-and-stream interface of one detector's FPGA (the sensor
// drivers see only its registers). Addresses and values are passed to the
// implementation unchanged: a register number 0-255 addresses the device as
// a whole, 0x80000000 | (board << 8) | reg writes to one board,
// (board << 8) | reg reads from one board.
class CFPGA : public cam::iFpgaRegisters {
public:
    virtual ~CFPGA() = default;

    virtual bool fpga_init(const std::string& init_text) = 0;
    virtual bool fpga_reset() = 0;

    // Plain write; true when written.
    bool reg_set(uint32_t address, uint32_t value) override { return reg_set_impl(address, value); }
    virtual bool reg_set_impl(uint32_t address, uint32_t value) = 0;

    // Raising read: error::ConnectionLost "FPGA[69]: Could not get fpga
    // register" when the read fails.
    virtual uint32_t& reg_get_checked(uint32_t& value, uint32_t address);

    // Reads into `value` (0 when the implementation wrote nothing) and
    // reports whether the read succeeded.
    bool reg_get(uint32_t address, uint32_t& value) override;
    virtual bool reg_get_impl(uint32_t address, uint32_t& value) = 0;

    // Block size the reader thread reads with, in bytes.
    virtual int buffer_size() = 0;
    // Bytes delivered into the buffer (may be 0), or a negative code.
    virtual int read_data(void* buffer, int size) = 0;

    // Without an event channel: -9000.
    virtual int set_callback(void* context, FpgaCbf callback, int flags);
    virtual int status_info() { return 0; }

    // Register 10, or 0 when it cannot be read.
    virtual uint32_t reg_get10();

    // Set by an implementation as the last step of a successful construction.
    bool ready() const { return ready_; }

protected:
    void set_ready() { ready_ = true; }

private:
    bool ready_ = false;
};

// One register written through a raising write.
struct FpgaRegisterWindow {
    CFPGA* fpga;
    uint32_t reg;

    // error::ConnectionLost "FPGA[57]: Could not set fpga register" on failure.
    const FpgaRegisterWindow& write(uint32_t value) const;
};

} // namespace device
