#include "device/i2c/EepromConfiguration.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/Exception.h"
#include "device/i2c/I2C.h"

namespace device {

namespace {

constexpr uint8_t kEepromAddress = 0x57;
constexpr uint16_t kI2cClockDivider = 95;
constexpr uint16_t kHeaderAddress = 0;
constexpr uint16_t kTextAddress = 3;
constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kMaxReadChunk = 64;
constexpr uint8_t kRecordsVersion = 1;

// Sets the EEPROM's address counter; the read that follows starts there.
void select_address(CI2C& i2c, uint16_t address) {
    const uint8_t bytes[] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF)};
    i2c.write_checked(kEepromAddress, bytes, 2, false);
}

// Reads `count` bytes in transactions of at most 64 bytes; the EEPROM's
// address counter carries on from one to the next, only the last one stops.
bool read_chunked(CI2C& i2c, uint8_t* target, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t chunk = std::min(kMaxReadChunk, count - done);
        const bool last = done + chunk == count;
        if (i2c.read(kEepromAddress, target + done, static_cast<int>(chunk), last) != 0) return false;
        done += chunk;
    }
    return true;
}

uint8_t xor_of(const uint8_t* bytes, std::size_t count) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum ^= bytes[i];
    return sum;
}

} // namespace

uint8_t read_eeprom_stream(const std::shared_ptr<CFPGA>& fpga, std::vector<uint8_t>& buffer, std::size_t& length) {
    buffer.clear();
    length = 0;

    CI2C i2c(fpga);
    // Set-up, address writes and reads belong together: nobody else may
    // touch the master or move the EEPROM's address counter in between.
    auto bus = i2c.claim_bus();
    try {
        i2c.init(kI2cClockDivider);
    } catch (const Exception&) {
        return 0;
    }

    uint8_t header[kHeaderSize] = {};
    select_address(i2c, kHeaderAddress);
    // A failed read leaves bytes that could pass the weak checksum by chance
    // (all zeros do); it never counts as data.
    if (i2c.read(kEepromAddress, header, static_cast<int>(kHeaderSize), true) != 0) return 0;
    const std::size_t text_length = static_cast<std::size_t>(header[1]) * 256 + header[2];

    std::vector<uint8_t> stream(text_length + 1, 0);
    select_address(i2c, kTextAddress);
    if (!read_chunked(i2c, stream.data(), stream.size())) return 0;
    if (xor_of(stream.data(), text_length) != stream[text_length]) return 0;

    buffer = std::move(stream);
    length = text_length;
    return header[0];
}

bool parse_eeprom_records(const uint8_t* text, std::size_t length, IConfiguration& target) {
    enum class State { BetweenRecords, Section, Key, Value };

    ConfigMap collected;
    State state = State::BetweenRecords;
    std::string token;
    std::string section;
    std::string key;

    for (std::size_t i = 0; i < length; ++i) {
        const char byte = static_cast<char>(text[i]);
        switch (state) {
        case State::BetweenRecords:
            if (byte == '[') {
                state = State::Section;
            } else if (byte == '.') {
                target.merge(IConfiguration(std::make_shared<const ConfigSnapshot>(ConfigSnapshot{
                    std::move(collected), {}, {}})));
                return true;
            } else {
                return false;
            }
            break;
        case State::Section:
            if (byte == ':') {
                section = std::move(token);
                token.clear();
                state = State::Key;
            } else {
                token += byte;
            }
            break;
        case State::Key:
            if (byte == ':') {
                key = std::move(token);
                token.clear();
                state = State::Value;
            } else {
                token += byte;
            }
            break;
        case State::Value:
            if (byte == ']') {
                collected.emplace(section + ":" + key, token);
                token.clear();
                state = State::BetweenRecords;
            } else {
                token += byte;
            }
            break;
        }
    }
    // The text ended without its end mark.
    return false;
}

std::shared_ptr<IConfiguration> read_eeprom_config(const std::shared_ptr<CFPGA>& fpga) {
    auto config = std::make_shared<IConfiguration>();
    std::vector<uint8_t> stream;
    std::size_t length = 0;
    // Version 0 means no data; other versions are not understood. Neither is
    // reported: the device simply runs on its own configuration.
    if (read_eeprom_stream(fpga, stream, length) == kRecordsVersion)
        parse_eeprom_records(stream.data(), length, *config);
    return config;
}

} // namespace device
