#pragma once

#include <cstddef>
#include <cstdint>

#include "zkTDC1.h"

// Where the values of one measurement go in the 256 words of statistics_t.
// The block has four slots, one per processing thread of the older loops;
// the chain sink fills slot 0. The indexes and slots come from the stream or
// the loops, so every store checks them: a value without a place is dropped
// and no write leaves the block.
namespace dp {

constexpr size_t kStatisticsWords = sizeof(statistics_t) / sizeof(uint32_t);
constexpr size_t kStatisticsSlots = 4;
constexpr size_t kStatisticsChannels = 4;
// Returned when a value has no word in the block.
constexpr size_t kNoStatisticsWord = kStatisticsWords;

// The word of statistics value `index` in slot `slot`: 0 to 15 at the
// start of the slot, 17 and 16 in their own rows, 20 to 28 in the slot's
// upper row; every other index (and a slot past the fourth) has none.
constexpr size_t statistics_value_word(size_t slot, uint64_t index) {
    if (slot >= kStatisticsSlots) return kNoStatisticsWord;
    if (index <= 15) return 16 * slot + static_cast<size_t>(index);
    if (index == 16) return 132 + slot;
    if (index == 17) return 128 + slot;
    if (index >= 20 && index <= 28) return 140 + 16 * slot + static_cast<size_t>(index - 20);
    return kNoStatisticsWord;
}

// The word of per-channel count `channel` (0 to 3) in slot `slot`.
constexpr size_t statistics_channel_word(size_t slot, size_t channel) {
    if (slot >= kStatisticsSlots || channel >= kStatisticsChannels) return kNoStatisticsWord;
    return 64 + 16 * slot + channel;
}

// The word of the slot's event count of the measurement.
constexpr size_t statistics_event_count_word(size_t slot) {
    if (slot >= kStatisticsSlots) return kNoStatisticsWord;
    return 136 + slot;
}

// Writes `value` at `word` unless it is kNoStatisticsWord (or beyond);
// true when written. A later value of the same word replaces the earlier.
inline bool store_statistics_word(statistics_t& block, size_t word, uint32_t value) {
    if (word >= kStatisticsWords) return false;
    block.words[word] = value;
    return true;
}

inline bool store_statistics_value(statistics_t& block, size_t slot, uint64_t index, uint32_t value) {
    return store_statistics_word(block, statistics_value_word(slot, index), value);
}

} // namespace dp
