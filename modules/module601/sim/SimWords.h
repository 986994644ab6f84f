#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The detector's data as the simulated bridge sends it: the words of a word
// file, read as the library's simulated device reads them
// (zkModule/SimWordText.h). A 64-bit file's two reads of a word, high half
// first, make one word.
struct SimWords {
    unsigned word_bytes = 4;
    // The words little-endian, one after the other.
    std::vector<std::uint8_t> bytes;
};

// A text the simulated device would refuse gives no words. In a 64-bit
// file a last read without its low half is left out.
SimWords parse_sim_words(const std::string& text);

// An unreadable file gives no words.
SimWords load_sim_words(const std::string& path);
