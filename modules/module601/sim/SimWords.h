#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The detector's data as the simulated bridge sends it: hexadecimal words
// separated by white space, as the simulated device reads them. The first
// word fixes the width: up to 8 digits 32-bit words, more 64-bit words
// (only the last 16 digits count). Reading stops at the first text that is
// not hexadecimal.
struct SimWords {
    unsigned word_bytes = 4;
    // The words little-endian, one after the other.
    std::vector<std::uint8_t> bytes;
};

SimWords parse_sim_words(const std::string& text);

// An unreadable file gives no words.
SimWords load_sim_words(const std::string& path);
