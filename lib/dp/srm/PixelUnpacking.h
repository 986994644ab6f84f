#pragma once

#include <cstdint>

namespace dp {

// Three stream words of 12-bit packing carry eight pixels as one
// little-endian bit stream of 96 bits.
inline void unpack_12bit_pixels(const uint32_t (&words)[3], uint16_t (&pixels)[8]) {
    const uint64_t low = words[0] | (uint64_t{words[1]} << 32);
    for (int p = 0; p < 5; ++p) pixels[p] = static_cast<uint16_t>((low >> (12 * p)) & 0xFFF);
    // Pixel 5 takes the top 4 bits of the second word and 8 of the third.
    pixels[5] = static_cast<uint16_t>(((words[1] >> 28) | (words[2] << 4)) & 0xFFF);
    pixels[6] = static_cast<uint16_t>((words[2] >> 8) & 0xFFF);
    pixels[7] = static_cast<uint16_t>((words[2] >> 20) & 0xFFF);
}

} // namespace dp
