#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Lines of the simulated device's word files: one word a line, in
// hexadecimal digits, 8 for 32-bit words and 16 for 64-bit words.
namespace word_text {

inline std::string word(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X\n", value);
    return text;
}

inline std::string word64(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llX\n", static_cast<unsigned long long>(value));
    return text;
}

// `count` copies of `lines`, one after the other.
inline std::string repeated(const std::string& lines, size_t count) {
    std::string text;
    text.reserve(lines.size() * count);
    for (size_t k = 0; k < count; ++k) text += lines;
    return text;
}

} // namespace word_text
