/*
 * Covers the pair of maps that translate channels and flag lines: their defaults, lookups past
 * their ends, loading from configured files and the text dump. Loading starts from the default
 * maps and replaces one when its file could be read, so a failed read leaves usable maps behind.
 * The channel file key decides whether either file is looked at. Problems are told on standard
 * error, which the tests capture and compare word for word.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/IConfiguration.h"
#include "dp/channels/ChannelMapDump.h"
#include "dp/channels/ChannelMaps.h"
#include "support/CapturedStderr.h"
#include "support/CapturedStdout.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

// Holds its own line end, so the expected dumps can be built by plain joining.
const std::string kRule = "-----------------------------------------------\n";

IConfiguration config_of(const std::map<std::string, std::string>& keys) {
    IConfiguration config;
    for (const auto& key : keys) config.insert_if_absent(key.first, key.second);
    return config;
}

std::vector<uint32_t> live_lines(std::size_t count) { return std::vector<uint32_t>(count, dp::kLineLive); }

TEST(ChannelMaps, without_files_the_maps_are_identity_and_live) {
    const dp::ChannelMaps maps;
    EXPECT_EQ(maps.channels, dp::identity_channel_map());
    EXPECT_EQ(maps.channels.size(), 256u);
    EXPECT_EQ(maps.channels[255], 255u);
    EXPECT_EQ(maps.lines, live_lines(256));
}

// The maps are cut to two entries so that index 2 is already beyond them. A channel then stands
// for itself, and a line counts as live.
TEST(ChannelMaps, channels_and_lines_beyond_the_maps_are_unmapped) {
    dp::ChannelMaps maps;
    maps.channels = {7, 6};
    maps.lines = {0, 3};
    EXPECT_EQ(maps.logical_channel(0), 7u);
    EXPECT_EQ(maps.logical_channel(2), 2u);
    // This is 511, which would be beyond the default 256 entries as well.
    EXPECT_EQ(maps.logical_channel(15 * 32 + 31), 15u * 32 + 31);
    EXPECT_EQ(maps.logical_channel(0xFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_EQ(maps.line_flags(0), 0u);
    EXPECT_EQ(maps.line_flags(1), 3u);
    EXPECT_EQ(maps.line_flags(2), dp::kLineLive);
    EXPECT_EQ(maps.line_flags(0xFFFFFFFFull), dp::kLineLive);
}

// ------------------------------------------------------- from configuration

TEST(ChannelMaps, the_configured_files_are_read_only_with_a_channel_file) {
    ScratchCurrentDirectory scratch;
    std::ofstream("map.txt") << "1 0 3 2\n";
    std::ofstream("bridge.txt") << "5\n";
    // The flags tell which map came from a file, not which file was tried: a channel file alone
    // leads to a second warning for the bridge file, yet the lines stay at their default.
    const struct {
        const char* name;
        std::map<std::string, std::string> keys;
        bool channels_read;
        bool lines_read;
        std::string warnings;
    } cases[] = {
        {"no keys", {}, false, false, ""},
        {"a bridge file alone is not read", {{"TDC:bridgechannelfile", "bridge.txt"}}, false, false, ""},
        {"both files",
         {{"TDC:channelfile", "map.txt"}, {"TDC:bridgechannelfile", "bridge.txt"}},
         true,
         true,
         "WARNING : less than 256 numeric values found in 1D channel file map.txt\n"},
        {"a channel file alone still looks for the bridge file",
         {{"TDC:channelfile", "map.txt"}},
         true,
         false,
         "WARNING : less than 256 numeric values found in 1D channel file map.txt\n"
         "WARNING: unable to open 1D channel file \n"},
        {"a missing channel file keeps its default",
         {{"TDC:channelfile", "absent.txt"}, {"TDC:bridgechannelfile", "bridge.txt"}},
         false,
         true,
         "WARNING: unable to open 1D channel file absent.txt\n"},
    };
    for (const auto& c : cases) {
        const IConfiguration config = config_of(c.keys);
        CapturedStdout out;
        CapturedStderr err;
        const dp::ChannelMaps maps = dp::load_channel_maps(config, 1);
        EXPECT_EQ(err.text(), c.warnings) << c.name;
        // The file puts 1 in entry 0, where the identity map has 0.
        EXPECT_EQ(maps.channels[0], c.channels_read ? 1u : 0u) << c.name;
        EXPECT_EQ(maps.lines.size(), c.lines_read ? 128u : 256u) << c.name;
        EXPECT_EQ(maps.lines[5], c.lines_read ? 0u : 1u) << c.name;
    }
}

// A configuration whose string reads fail.
class FailingConfiguration : public IConfiguration {
public:
    // Takes effect through the base class reference that the loader receives; the text thrown here
    // must come back in the loader's message.
    std::string get_string(const std::string&, std::string) const override {
        throw std::runtime_error("store unreadable");
    }
};

// The exception may not leave the loader at either level; the level just decides whether it is
// told.
TEST(ChannelMaps, a_failure_while_reading_keeps_the_defaults_and_is_told_from_debug_level_1) {
    const FailingConfiguration config;
    for (int level : {0, 1}) {
        CapturedStderr err;
        const dp::ChannelMaps maps = dp::load_channel_maps(config, level);
        EXPECT_EQ(maps.channels, dp::identity_channel_map());
        EXPECT_EQ(maps.lines, live_lines(256));
        EXPECT_EQ(err.text(), level >= 1 ? "Exception while trying to read channel file : store unreadable\n" : "")
            << level;
    }
}

// ------------------------------------------------------------------- dump

TEST(ChannelMapDump, both_maps_are_listed_between_dash_lines) {
    // Lengths of two and one show that each list follows the size of its own map. Entries of the
    // line map are labelled "channel" too.
    dp::ChannelMaps maps;
    maps.channels = {3, 1};
    maps.lines = {1};
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    dp::print_channel_maps(file, maps);
    // A stream open for update needs a repositioning call between writing and reading, and the
    // reading has to start at the front.
    std::rewind(file);
    std::string text;
    // The character is kept as an int so that EOF stays distinct from a valid byte.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    EXPECT_EQ(text, kRule + "channel[0] = 3\nchannel[1] = 1\n" + kRule + kRule + "channel[0] = 1\n" + kRule);
}

// Debug level 0 is passed on purpose: the key alone brings the dump.
TEST(ChannelMapDump, printchannels_dumps_the_loaded_maps_to_standard_error) {
    const IConfiguration config = config_of({{"TDC:printchannels", "1"}});
    CapturedStderr err;
    dp::load_channel_maps(config, 0);
    std::string expected = kRule;
    for (int i = 0; i < 256; ++i) expected += "channel[" + std::to_string(i) + "] = " + std::to_string(i) + "\n";
    // Two rules meet here, one closing the channel map and one opening the line map.
    expected += kRule + kRule;
    for (int i = 0; i < 256; ++i) expected += "channel[" + std::to_string(i) + "] = 1\n";
    expected += kRule;
    EXPECT_EQ(err.text(), expected);
}

} // namespace
