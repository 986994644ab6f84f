#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of a USB string descriptor (length byte L, type byte, then
// (L - 2) / 2 UTF-16 code units, low byte first). A unit outside plain ASCII
// becomes "_"; trailing zero characters are removed. A length byte that
// claims more than the descriptor holds is cut to what is there.
std::string string_descriptor_text(const std::vector<std::uint8_t>& descriptor);
