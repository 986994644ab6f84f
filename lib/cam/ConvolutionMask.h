#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cam {

// The 8 x 8 convolution kernel of a camera sensor's smoothers, row by row.
// Each element is a sign-and-magnitude byte: 0 to 3 as they are, -1 to -3 as
// 0x80 plus the magnitude (0x81 to 0x83).
using ConvolutionMask = std::array<int8_t, 64>;

// Parses a CMOS:ConvolutionMask text such as "1 0 -1|2 0 -2|1 0 -1": numbers
// separated by blanks or tabs, rows separated by "|". An empty text leaves
// the kernel as it is; otherwise the kernel is cleared first and every number
// within the 8 x 8 elements and the range -3..3 is stored. Nothing in a text
// is an error: other characters are skipped, surplus numbers and rows are
// dropped, and a number that does not read gives 0.
void parse_convolution_mask(const std::string& text, ConvolutionMask& kernel);
// The same over the kernel block of the camera parameter record.
void parse_convolution_mask(const std::string& text, uint8_t (&kernel)[8][8]);

} // namespace cam
