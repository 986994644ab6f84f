/*
 * Classifies the words of the older FLIM sign stream, counts Nop bytes inside data words and
 * recognises blocks whose tail shows a half-word shift. The functions keep no state; the byte
 * overload copies a block's tail and leaves the decision to the word overload.
 */
#include "dp/zero/flim/OlderFlimSigns.h"

#include <array>
#include <cstring>

namespace dp {

namespace {

constexpr uint32_t kHalfWordFiller = 0xFFFEFFFFu;
constexpr std::size_t kLongestShiftedBlock = 524282;
constexpr uint32_t kNopByte = 0xFE;

} // namespace

OlderFlimSign older_flim_sign(uint32_t word) {
    switch (word) {
    case 0xFFFFFFFBu: return OlderFlimSign::StatisticsBegin;
    case 0xFFFFFFFCu: return OlderFlimSign::Start;
    case 0xFFFFFFFEu: return OlderFlimSign::Nop;
    case 0xFFFFFFFFu: return OlderFlimSign::End;
    case 0xFFFFFFF3u:
    case 0xFFFFFFF7u:
    case 0xFFFFFFF8u:
    case 0xFFFFFFFDu:
    case kHalfWordFiller: return OlderFlimSign::Ignored;
    default: return OlderFlimSign::DataWord;
    }
}

unsigned older_flim_data_word_nops(uint32_t word, int data_word_mode) {
    if (data_word_mode != 1) return 0;
    unsigned nops = 0;
    // Each byte position counts by itself: 0xFEFE0012 gives 2.
    for (int shift = 0; shift < 32; shift += 8)
        if (((word >> shift) & 0xFF) == kNopByte) ++nops;
    return nops;
}

bool older_flim_block_carries_half_word(const uint32_t* words, std::size_t word_count, std::size_t block_bytes) {
    if (words == nullptr || word_count < 5 || block_bytes > kLongestShiftedBlock) return false;
    // At least 5 words keep this subtraction from wrapping; with exactly 5, indexes 1 to 4 are
    // compared.
    for (std::size_t k = word_count - 4; k < word_count; ++k)
        if (words[k] != kHalfWordFiller) return false;
    return true;
}

bool older_flim_block_carries_half_word(const unsigned char* block, std::size_t block_bytes) {
    const std::size_t word_count = block_bytes / 4;
    if (block == nullptr || word_count < 5) return false;
    // The block's words are not aligned for direct reading.
    std::array<uint32_t, 5> last{};
    // For 42 bytes, word_count is 10 and the copy starts at byte 20; the two odd bytes at the end
    // stay out, though block_bytes still counts them.
    std::memcpy(last.data(), block + 4 * (word_count - last.size()), sizeof last);
    // The five last words stand for the block: the first of them only makes
    // the count.
    return older_flim_block_carries_half_word(last.data(), last.size(), block_bytes);
}

} // namespace dp
