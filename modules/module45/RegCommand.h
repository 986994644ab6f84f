#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The 18-byte command datagram of the register protocol and the reply a
// board answers with (same layout, little-endian).
namespace reg_command {

constexpr size_t kBytes = 18;
constexpr std::uint8_t kAllBoards = 255;

// Command words.
constexpr std::uint32_t kReadRequest = 0;
constexpr std::uint32_t kResendRequest = 2;
constexpr std::uint32_t kDataRequest = 8;
constexpr std::uint32_t kAcknowledge = 9;
constexpr std::uint32_t kAcknowledgeReply = 0xFFFFFFFF;

// Reply codes: a read reply has 0x10..0x13, a write confirmation 0x13.
constexpr std::uint8_t kWriteConfirmation = 0x13;
constexpr bool is_read_reply(std::uint8_t code) { return (code & 0xFC) == 0x10; }

using Datagram = std::array<std::uint8_t, kBytes>;

// Bits 8-15 of the word go to byte 8, bits 0-7 to bytes 14-17.
Datagram encode(std::uint16_t sequence, std::uint8_t board, std::uint32_t word, std::uint32_t data);

struct Reply {
    std::uint8_t code;
    std::uint32_t value;
    std::uint32_t echoed_word; // bytes 14-17
};

// Empty for a datagram shorter than 18 bytes.
std::optional<Reply> decode_reply(const std::uint8_t* bytes, size_t length);

inline std::uint32_t get_le32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

inline std::uint16_t get_le16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | in[1] << 8); }

} // namespace reg_command
