#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace device {

// The views a device offers to the outside library plinth1. The library calls
// them from its own threads at any time while the device is open; each one
// stays valid until the device object is destroyed.
namespace plinth {

// Interface version of a view.
class iVersion {
public:
    virtual ~iVersion() = default;
    virtual unsigned version() const = 0;
};

// The FPGA's I2C bus. Addresses are 7-bit device addresses.
class iIICBusAccess : public iVersion {
public:
    class ReadError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    class WriteError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // `count` bytes read from the device, the transfer ending with a stop;
    // one transfer carries at most 64 bytes, a larger count is a ReadError.
    virtual std::vector<uint8_t> read(int address, unsigned count) = 0;
    // Writes all bytes, ending with a stop; 0 when done.
    virtual int write(int address, const std::vector<uint8_t>& data) = 0;
};

// The caller's receiver of a view operation's outcome.
class iResult {
public:
    virtual ~iResult() = default;
    // The value of a read, or no value when a change was accepted.
    virtual void done(std::optional<int> value) = 0;
    // The index or bit lies outside the device's range; nothing changed.
    virtual void out_of_range() = 0;
};

// Setters queue their change; it reaches the device at the next measurement
// start. A getter until then still reports the old value.

// R_Adj words of the two TDC-GPX chips.
class iConfigRAdj {
public:
    virtual ~iConfigRAdj() = default;
    virtual void set_r_adj0(int value, iResult& result) = 0;
    virtual void set_r_adj1(int value, iResult& result) = 0;
};

// The GPX read/write timing words; each takes the value's low 16 bits.
class iConfigRWValues {
public:
    virtual ~iConfigRWValues() = default;
    virtual void set_rdn1_start(int value, iResult& result) = 0;
    virtual void set_rdn1_stop(int value, iResult& result) = 0;
    virtual void set_rdn2_start(int value, iResult& result) = 0;
    virtual void set_rdn2_stop(int value, iResult& result) = 0;
    virtual void set_wrn1_start(int value, iResult& result) = 0;
    virtual void set_wrn1_stop(int value, iResult& result) = 0;
    virtual void set_wrn2_start(int value, iResult& result) = 0;
    virtual void set_wrn2_stop(int value, iResult& result) = 0;
};

// Time shifts and channel mask of the TDC channels.
class iConfigChannels {
public:
    virtual ~iConfigChannels() = default;
    virtual int channel_count() = 0;
    virtual void set_common_shift(int value, iResult& result) = 0;
    virtual void get_common_shift(iResult& result) = 0;
    virtual void set_channel_shift(unsigned index, int value, iResult& result) = 0;
    virtual void get_channel_shift(unsigned index, iResult& result) = 0;
    // Reports 1 when the bit is set, else 0.
    virtual void get_channel_mask_bit(unsigned bit, iResult& result) = 0;
    // The two mask changes take effect at once rather than being queued.
    virtual void set_channel_mask_bit(unsigned bit, iResult& result) = 0;
    virtual void clear_channel_mask_bit(unsigned bit, iResult& result) = 0;
};

} // namespace plinth

} // namespace device
