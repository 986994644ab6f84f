#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace start_slices {

// A word file of the simulated device: 32- or 64-bit words in the order the
// device replays them (a 32-bit file holds values below 2^32).
struct WordFile {
    unsigned width = 32;
    std::vector<uint64_t> words;
};

// The control sign of `code` (0 to 15) in words of `width` bits.
inline uint64_t sign_word(unsigned width, unsigned code) {
    return (width == 64 ? 0xFFFFFFFFFFFFFFF0ull : 0xFFFFFFF0ull) | code;
}

// Sign codes the generator writes by name.
namespace code {
constexpr unsigned kEnd = 0;
constexpr unsigned kMasterReset = 1;
constexpr unsigned kSubdeviceFollows = 2;
constexpr unsigned kDummyNop = 3;
constexpr unsigned kTick = 10;
constexpr unsigned kStatBegin = 11;
constexpr unsigned kStart = 12;
constexpr unsigned kRamBegin = 13;
constexpr unsigned kNop = 14;
constexpr unsigned kAllOnes = 15;
} // namespace code

// Cells of a full statistics block and of a full RAM block.
constexpr size_t kStatisticsCells = 64;
constexpr size_t kRamCells = 2048;

// The file as the simulated device reads it: one word a line, 8 or 16
// hexadecimal digits.
std::string word_file_text(const WordFile& file);

} // namespace start_slices
