#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Words of a 2D delay-line device that carry their positions (DLD:SD_Format
// 1), and where such positions land in an x-y image.
namespace position_words {

constexpr uint32_t kSide = 256;
// Each 10-bit field is taken from its centre 512; x and y then carry the
// pre-offsets of the default window (-DLD:TimeDif1Min, -DLD:TimeDif2Min).
constexpr uint32_t kOffset = 4096 - 512;

// A word of the layout of SD format 1: dif1 (0, 10), dif2 (10, 10), sum
// (20, 12), as one line of a word file.
inline std::string position(uint32_t dif1, uint32_t dif2, uint32_t sum) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X\n", dif1 | (dif2 << 10) | (sum << 20));
    return text;
}

} // namespace position_words
