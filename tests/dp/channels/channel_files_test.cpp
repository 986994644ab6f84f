/*
 * Writes small channel and bridge files, reads them back through the two readers and checks both
 * the resulting map and the text printed on the way. A channel file overwrites an identity map of
 * 256 entries from the front. A bridge file names dead lines, and the reader turns them into flag
 * words on a map of 128 live lines, marking the neighbours too. Each test opens its capture before
 * the read, since the messages are part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "dp/channels/ChannelFiles.h"
#include "dp/channels/ChannelMaps.h"
#include "support/CapturedStderr.h"
#include "support/CapturedStdout.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

void write_file(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

// The values start at 1000 so that a replaced entry i, holding 1000 + i, can't be mistaken for an
// untouched one, which holds i.
std::string numbers_text(uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += std::to_string(1000 + i) + "\n";
    return text;
}

// ------------------------------------------------------------ channel file

TEST(ChannelFile, four_numbers_swap_two_pairs_and_warn_of_fewer_than_256) {
    ScratchCurrentDirectory scratch;
    write_file("map.txt", "1, 0, 3, 2 // swapped pairs\n");
    CapturedStderr err;
    const std::vector<uint32_t> map = dp::read_channel_file("map.txt");
    EXPECT_EQ(err.text(), "WARNING : less than 256 numeric values found in 1D channel file map.txt\n");
    ASSERT_EQ(map.size(), 256u);
    EXPECT_EQ((std::vector<uint32_t>(map.begin(), map.begin() + 4)), (std::vector<uint32_t>{1, 0, 3, 2}));
    for (uint32_t i = 4; i < 256; ++i) ASSERT_EQ(map[i], i);
}

TEST(ChannelFile, numbers_replace_entries_in_order_and_extend_the_map) {
    const struct {
        uint32_t count;
        std::size_t size;
        bool warned;
    } cases[] = {{0, 256, true}, {255, 256, true}, {256, 256, false}, {300, 300, false}};
    // Directory and capture are made anew for each count, so a warning from one row can't be taken
    // for one of the next.
    for (const auto& c : cases) {
        ScratchCurrentDirectory scratch;
        write_file("map.txt", numbers_text(c.count));
        CapturedStderr err;
        const std::vector<uint32_t> map = dp::read_channel_file("map.txt");
        EXPECT_EQ(!err.text().empty(), c.warned) << c.count;
        ASSERT_EQ(map.size(), c.size) << c.count;
        // With 255 numbers, entry 254 is 1254 and entry 255 keeps its own index; with 300, the map
        // grows and no identity entry is left.
        for (uint32_t i = 0; i < map.size(); ++i) ASSERT_EQ(map[i], i < c.count ? 1000 + i : i) << c.count;
    }
}

TEST(ChannelFile, a_file_that_cannot_be_opened_gives_an_empty_map_and_a_warning) {
    ScratchCurrentDirectory scratch;
    CapturedStderr err;
    EXPECT_TRUE(dp::read_channel_file("absent.txt").empty());
    EXPECT_EQ(err.text(), "WARNING: unable to open 1D channel file absent.txt\n");
}

// ------------------------------------------------------------- bridge file

TEST(BridgeFile, a_dead_line_is_marked_for_copies_from_both_neighbours) {
    ScratchCurrentDirectory scratch;
    write_file("bridge.txt", "5\n");
    CapturedStdout out;
    const std::vector<uint32_t> lines = dp::read_bridge_file("bridge.txt");
    EXPECT_EQ(out.text(),
              "bridgefile reading - line to correct: 5\n"
              "bridgefile reading - line to tag before with 1: 4\n"
              "bridgefile reading - line to tag after with 2: 6\n");
    ASSERT_EQ(lines.size(), 128u);
    // The words are sums of bits: 3 is live (1) plus next line dead (2), and 5 is live (1) plus
    // previous line dead (4). The dead line itself has lost its live bit.
    EXPECT_EQ(lines[4], 3u);
    EXPECT_EQ(lines[5], 0u);
    EXPECT_EQ(lines[6], 5u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n < 4 || n > 6) {
            ASSERT_EQ(lines[n], dp::kLineLive) << n;
        }
    }
}

TEST(BridgeFile, flag_words_of_dead_lines_in_a_row_and_at_the_edges) {
    using V = std::vector<uint32_t>;
    const struct {
        const char* name;
        const char* text;
        // Entries 0 to 8 and the size of the map.
        V head;
        std::size_t size;
    } cases[] = {
        {"two dead lines in a row keep the marks of each other", "5 6", V{1, 1, 1, 1, 3, 2, 4, 5, 1}, 128},
        {"the same two the other way round", "6 5", V{1, 1, 1, 1, 3, 2, 4, 5, 1}, 128},
        {"line 0 has no neighbour below", "0", V{0, 5, 1, 1, 1, 1, 1, 1, 1}, 128},
        {"line 126 tags line 127", "126", V{1, 1, 1, 1, 1, 1, 1, 1, 1}, 128},
        {"the last of the 128 lines appends one entry", "127", V{1, 1, 1, 1, 1, 1, 1, 1, 1}, 129},
        {"every line beyond appends one entry", "200 300", V{1, 1, 1, 1, 1, 1, 1, 1, 1}, 130},
        {"an empty file", "", V{1, 1, 1, 1, 1, 1, 1, 1, 1}, 128},
    };
    for (const auto& c : cases) {
        ScratchCurrentDirectory scratch;
        write_file("bridge.txt", c.text);
        CapturedStdout out;
        const std::vector<uint32_t> lines = dp::read_bridge_file("bridge.txt");
        ASSERT_EQ(lines.size(), c.size) << c.name;
        // Nine entries show the marks around low lines. For 126 and above they just prove that the
        // front is untouched; the size, and the test below, cover the far end.
        EXPECT_EQ(V(lines.begin(), lines.begin() + 9), c.head) << c.name;
    }
}

TEST(BridgeFile, entries_at_the_end_of_the_map) {
    ScratchCurrentDirectory scratch;
    write_file("bridge.txt", "126");
    // Declared outside the block because the capture ends with the block while the map is still
    // needed.
    std::vector<uint32_t> lines;
    {
        CapturedStdout quiet;
        lines = dp::read_bridge_file("bridge.txt");
    }
    EXPECT_EQ(lines[125], 3u);
    EXPECT_EQ(lines[126], 0u);
    EXPECT_EQ(lines[127], 5u);

    write_file("bridge.txt", "127 200");
    CapturedStdout out;
    lines = dp::read_bridge_file("bridge.txt");
    EXPECT_EQ(lines[126], 1u);
    EXPECT_EQ(lines[127], 1u); // tags nothing: the line stays live
    // One entry per number, holding just the previous-line-dead bit: 127 and 200 land at 128 and
    // 129, whatever their own value.
    EXPECT_EQ(lines[128], 4u);
    EXPECT_EQ(lines[129], 4u);
    EXPECT_EQ(out.text().find("tag"), std::string::npos);
}

TEST(BridgeFile, a_file_that_cannot_be_opened_gives_an_empty_map_and_the_channel_file_warning) {
    ScratchCurrentDirectory scratch;
    CapturedStderr err;
    EXPECT_TRUE(dp::read_bridge_file("absent.txt").empty());
    EXPECT_EQ(err.text(), "WARNING: unable to open 1D channel file absent.txt\n");
}

} // namespace
