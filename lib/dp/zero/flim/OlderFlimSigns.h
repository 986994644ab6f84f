#pragma once

#include <cstddef>
#include <cstdint>

namespace dp {

// The older FLIM sign stream (FLIM devices whose input has no time-data
// field): whole 32-bit words that only frame measurements. What a word
// means; the loop acts on it. 0xFFFFFFF2 and the pulse-ID words are the
// loop's before it asks.
enum class OlderFlimSign {
    // 0xFFFFFFF3, 0xFFFFFFF7, 0xFFFFFFF8, 0xFFFFFFFD and 0xFFFEFFFF.
    Ignored,
    // 0xFFFFFFFB: the next 64 words are statistics values.
    StatisticsBegin,
    // 0xFFFFFFFC: start_of_measurement, the stream runs, event and Nop
    // counts 0, the start separator.
    Start,
    // 0xFFFFFFFE: one Nop, under the loop's idle rule.
    Nop,
    // 0xFFFFFFFF: the end, while the stream runs; else ignored.
    End,
    // Any other word: in data-word mode 1 each of its bytes 0xFE is a Nop.
    DataWord,
};

OlderFlimSign older_flim_sign(uint32_t word);

// The Nops a data word carries in data-word mode 1 (its bytes 0xFE); none
// in other modes.
unsigned older_flim_data_word_nops(uint32_t word, int data_word_mode);

// A block that ends in four words 0xFFFEFFFF (the last complete one at an
// index above 3) and is at most 524,282 bytes long lost two bytes on the
// way: the upper half of its last word belongs ahead of the next block, so
// the loop carries two more bytes over and the later words shift by 16 bits.
// `words` are the block's complete 32-bit words.
bool older_flim_block_carries_half_word(const uint32_t* words, std::size_t word_count, std::size_t block_bytes);
// The same over the block's bytes as read (its complete 32-bit words are
// the first block_bytes / 4).
bool older_flim_block_carries_half_word(const unsigned char* block, std::size_t block_bytes);

} // namespace dp
