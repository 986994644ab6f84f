/*
 * Checks how a slot and a value index map to a word of the statistics block, and the storing built
 * on that mapping. The first test walks a table of pairs: for each it asks for the word, stores a
 * marker in a zeroed block and scans the whole block. The second covers the channel counts and the
 * event count, which have word functions of their own. A position without a place yields one
 * shared value, and storing there must return false and write nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dp/chain/StatisticsLayout.h"

using dp::kNoStatisticsWord;

// The older loops fill one slot per processing thread; each slot's values
// must land in its own words and nothing may leave the 256 words.
TEST(StatisticsLayout, each_slot_has_its_own_words) {
    struct Case {
        size_t slot;
        uint64_t index;
        size_t word;
    };
    // Indexes 16 and 17 are grouped by slot, from words 132 and 128. The rows for 20 and 28 fit
    // 140 + 16 * slot + (index - 20): slot 3, index 28 gives 140 + 48 + 8 = 196.
    const Case cases[] = {
        {0, 0, 0},
        {0, 15, 15},
        {0, 16, 132},
        {0, 17, 128},
        {0, 20, 140},
        {0, 28, 148},
        {1, 0, 16},
        {1, 15, 31},
        {1, 16, 133},
        {1, 17, 129},
        {1, 20, 156},
        {1, 28, 164},
        {2, 0, 32},
        {2, 16, 134},
        {2, 17, 130},
        {2, 20, 172},
        {3, 0, 48},
        {3, 15, 63},
        {3, 16, 135},
        {3, 17, 131},
        {3, 20, 188},
        {3, 28, 196},
        // Indexes without a place.
        {0, 18, kNoStatisticsWord},
        {3, 19, kNoStatisticsWord},
        {1, 29, kNoStatisticsWord},
        {0, 63, kNoStatisticsWord},
        {2, 64, kNoStatisticsWord},
        {0, std::numeric_limits<uint64_t>::max(), kNoStatisticsWord},
        // A fifth thread has no slot.
        {4, 0, kNoStatisticsWord},
        {4, 16, kNoStatisticsWord},
        {std::numeric_limits<size_t>::max(), 0, kNoStatisticsWord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + ", index " + std::to_string(c.index));
        EXPECT_EQ(dp::statistics_value_word(c.slot, c.index), c.word);

        statistics_t block{};
        EXPECT_EQ(dp::store_statistics_value(block, c.slot, c.index, 0x5A5A5A5Au), c.word != kNoStatisticsWord);
        // A refused pair matches no i here, so the scan then demands a block that is still all
        // zero.
        for (size_t i = 0; i < dp::kStatisticsWords; ++i)
            EXPECT_EQ(block.words[i], i == c.word ? 0x5A5A5A5Au : 0u) << "word " << i;
    }
}

TEST(StatisticsLayout, channel_counts_and_event_count_of_each_slot) {
    for (size_t slot = 0; slot < dp::kStatisticsSlots; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        for (size_t channel = 0; channel < dp::kStatisticsChannels; ++channel)
            EXPECT_EQ(dp::statistics_channel_word(slot, channel), 64 + 16 * slot + channel);
        // Must be refused rather than run on to word 68 in slot 0.
        EXPECT_EQ(dp::statistics_channel_word(slot, 4), kNoStatisticsWord);
        EXPECT_EQ(dp::statistics_event_count_word(slot), 136 + slot);
    }
    EXPECT_EQ(dp::statistics_channel_word(4, 0), kNoStatisticsWord);
    EXPECT_EQ(dp::statistics_event_count_word(4), kNoStatisticsWord);

    statistics_t block{};
    EXPECT_FALSE(dp::store_statistics_word(block, kNoStatisticsWord, 1));
    EXPECT_FALSE(dp::store_statistics_word(block, std::numeric_limits<size_t>::max(), 1));
    for (uint32_t word : block.words) EXPECT_EQ(word, 0u);
}
