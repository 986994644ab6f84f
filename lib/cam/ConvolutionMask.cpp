#include "cam/ConvolutionMask.h"

#include <cstring>

namespace cam {

namespace {

// The pending number's text read as a decimal int the way atoi would: an
// optional sign, then digits up to the first other character; no digits give
// 0. Saturates instead of overflowing (such values are dropped anyway).
int read_decimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < 1000000) value = value * 10 + (text[i] - '0');
    }
    return static_cast<int>(negative ? -value : value);
}

uint8_t sign_and_magnitude(int value) {
    return value < 0 ? static_cast<uint8_t>(0x80 | -value) : static_cast<uint8_t>(value);
}

void parse_into(const std::string& text, uint8_t* kernel) {
    if (text.empty()) return;
    std::memset(kernel, 0, 64);
    std::size_t row = 0;
    std::size_t column = 0;
    std::string pending;
    auto store = [&] {
        const int value = read_decimal(pending);
        if (row < 8 && column < 8 && value >= -3 && value <= 3) kernel[row * 8 + column] = sign_and_magnitude(value);
        pending.clear();
    };
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == '-') {
            pending += c;
        } else if (c == ' ' || c == '\t') {
            if (!pending.empty()) {
                store();
                ++column;
            }
        } else if (c == '|') {
            if (!pending.empty()) store();
            ++row;
            column = 0;
        }
    }
    if (!pending.empty()) store();
}

} // namespace

void parse_convolution_mask(const std::string& text, ConvolutionMask& kernel) {
    uint8_t bytes[64];
    std::memcpy(bytes, kernel.data(), sizeof bytes);
    parse_into(text, bytes);
    std::memcpy(kernel.data(), bytes, sizeof bytes);
}

void parse_convolution_mask(const std::string& text, uint8_t (&kernel)[8][8]) { parse_into(text, &kernel[0][0]); }

} // namespace cam
