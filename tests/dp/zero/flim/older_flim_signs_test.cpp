/*
 * Table tests for the three functions that read the older FLIM words: one gives the sign a word
 * stands for, one counts the 0xFE bytes of a data word, and one tells whether a block leaves half
 * a word over. Each row passes its input as arguments, and a failure prints the word or the row's
 * name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dp/zero/flim/OlderFlimSigns.h"

namespace {

using dp::OlderFlimSign;

// A high value alone does not make a sign: 0xFFFFFFF9 and 0xFFFFFFFA are data words, while
// 0xFFFFFFF8 and 0xFFFFFFFD are ignored.
TEST(OlderFlimSigns, what_each_word_means) {
    const struct {
        uint32_t word;
        OlderFlimSign sign;
    } cases[] = {
        {0xFFFFFFFB, OlderFlimSign::StatisticsBegin},
        {0xFFFFFFFC, OlderFlimSign::Start},
        {0xFFFFFFFE, OlderFlimSign::Nop},
        {0xFFFFFFFF, OlderFlimSign::End},
        {0xFFFFFFF3, OlderFlimSign::Ignored},
        {0xFFFFFFF7, OlderFlimSign::Ignored},
        {0xFFFFFFF8, OlderFlimSign::Ignored},
        {0xFFFFFFFD, OlderFlimSign::Ignored},
        {0xFFFEFFFF, OlderFlimSign::Ignored},
        {0xFFFFFFF9, OlderFlimSign::DataWord},
        {0xFFFFFFFA, OlderFlimSign::DataWord},
        {0xFFFFFFF0, OlderFlimSign::DataWord},
        {0x00FE0012, OlderFlimSign::DataWord},
    };
    for (const auto& c : cases) EXPECT_EQ(dp::older_flim_sign(c.word), c.sign) << std::hex << c.word;
}

// 0xFE0000FE gives 2 in mode 1 but 0 in modes 0 and 4.
TEST(OlderFlimSigns, data_words_count_their_0xfe_bytes_as_nops_only_in_data_word_mode_1) {
    const struct {
        uint32_t word;
        int mode;
        unsigned nops;
    } cases[] = {
        {0x00FE0012, 1, 1}, {0xFE0000FE, 1, 2}, {0xFEFEFEFE, 1, 4}, {0x12345678, 1, 0},
        {0xFFFFFFFA, 1, 0}, {0xFE0000FE, 0, 0}, {0xFE0000FE, 4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dp::older_flim_data_word_nops(c.word, c.mode), c.nops) << std::hex << c.word << " mode " << c.mode;
}

// Four fillers at indexes 0 to 3 are not enough, at 1 to 4 they are. The byte count is a separate
// argument, so the rows around 524282 bytes need just five words.
TEST(OlderFlimSigns, a_block_ending_in_four_half_word_fillers_carries_two_bytes) {
    const uint32_t f = 0xFFFEFFFF;
    const struct {
        const char* name;
        std::vector<uint32_t> words;
        std::size_t bytes;
        bool carries;
    } cases[] = {
        {"four at the end", {1, f, f, f, f}, 20, true},
        {"the last one at index 3", {f, f, f, f}, 16, false},
        {"three only", {1, 2, f, f, f}, 20, false},
        {"not at the end", {1, f, f, f, f, 2}, 24, false},
        {"the longest block", {1, f, f, f, f}, 524282, true},
        {"a longer block", {1, f, f, f, f}, 524283, false},
        {"empty", {}, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dp::older_flim_block_carries_half_word(c.words.data(), c.words.size(), c.bytes), c.carries)
            << c.name;
}

} // namespace
