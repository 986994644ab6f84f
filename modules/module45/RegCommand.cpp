/*
 * Packs and unpacks the fixed 18-byte datagram; bytes that encode does not set stay zero.
 */
#include "modules/module45/RegCommand.h"

namespace reg_command {

namespace {

void put_le32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

Datagram encode(std::uint16_t sequence, std::uint8_t board, std::uint32_t word, std::uint32_t data) {
    Datagram out{};
    out[2] = static_cast<std::uint8_t>(sequence & 0xFF);
    out[3] = static_cast<std::uint8_t>(sequence >> 8);
    out[6] = board;
    // The word 0x0308 puts 3 here and 8 into bytes 14-17; its bits 16-31 are not sent.
    out[8] = static_cast<std::uint8_t>((word >> 8) & 0xFF);
    put_le32(&out[10], data);
    put_le32(&out[14], word & 0xFF);
    return out;
}

std::optional<Reply> decode_reply(const std::uint8_t* bytes, size_t length) {
    // The reads below reach byte 17; longer datagrams pass and their tail is ignored.
    if (length < kBytes) return std::nullopt;
    return Reply{bytes[8], get_le32(bytes + 10), get_le32(bytes + 14)};
}

} // namespace reg_command
