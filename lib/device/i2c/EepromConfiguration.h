#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/IConfiguration.h"

namespace device {

class CFPGA;

// Configuration records kept in the detector's EEPROM (I2C device 0x57,
// two address bytes, high byte first):
//   0      format version: 0 no data, 1 records
//   1..2   length L of the record text, big-endian
//   3..    L bytes of record text "[section:key:value]...[section:key:value]."
//   3 + L  XOR of the L text bytes

// Reads and parses the EEPROM into a plain configuration; never null, empty
// when the EEPROM holds no usable data or could not be read. A refused
// address write raises the I2C error (error::TwiNak, error::TwiFailure).
std::shared_ptr<IConfiguration> read_eeprom_config(const std::shared_ptr<CFPGA>& fpga);

// The reading step alone: fills `buffer` with the L text bytes and the
// checksum byte, sets `length` to L and returns the version byte, or 0 when
// there is no usable data (no I2C master, a failed read, a checksum mismatch).
uint8_t read_eeprom_stream(const std::shared_ptr<CFPGA>& fpga, std::vector<uint8_t>& buffer, std::size_t& length);

// Parses `length` bytes of record text. On success the records (the first of
// a key wins) are merged into `target` without replacing its keys and the
// result is true; a format error leaves `target` untouched and gives false.
bool parse_eeprom_records(const uint8_t* text, std::size_t length, IConfiguration& target);

} // namespace device
