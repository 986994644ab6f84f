/*
 * Converts a raw USB string descriptor to plain text, replacing what ASCII cannot hold.
 */
#include "modules/module601/StringDescriptor.h"

#include <algorithm>

std::string string_descriptor_text(const std::vector<std::uint8_t>& descriptor) {
    if (descriptor.size() < 2) return {};
    const size_t length = std::min<size_t>(descriptor[0], descriptor.size());
    // The two header bytes are not text: a length of 10 gives 4 units, and an odd last byte is
    // ignored.
    const size_t units = length >= 2 ? (length - 2) / 2 : 0;
    std::string text;
    for (size_t i = 0; i < units; ++i) {
        const std::uint8_t low = descriptor[2 + 2 * i];
        const std::uint8_t high = descriptor[3 + 2 * i];
        text += (high != 0 || low >= 0x80) ? '_' : static_cast<char>(low);
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}
