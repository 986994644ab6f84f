#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dp/channels/BridgeDelivery.h"
#include "dp/channels/ChannelFiles.h"
#include "dp/channels/ChannelMaps.h"
#include "support/CapturedStdout.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

constexpr int kEvents = 4000;

// Lines that `kEvents` events of `line` were delivered to, with counts.
std::map<uint32_t, int> deliveries(const dp::ChannelMaps& maps, uint32_t line) {
    std::map<uint32_t, int> sent;
    for (int n = 0; n < kEvents; ++n) dp::deliver_bridged(maps, line, [&](uint32_t to) { ++sent[to]; });
    return sent;
}

// Copies are drawn with probability one half: allow a wide margin.
bool about_half(int count) { return count > kEvents * 4 / 10 && count < kEvents * 6 / 10; }

// The maps with the bridge map of a file naming these dead lines.
dp::ChannelMaps with_dead_lines(const std::string& dead) {
    ScratchCurrentDirectory scratch;
    std::ofstream("bridge.txt") << dead;
    CapturedStdout quiet;
    dp::ChannelMaps maps;
    maps.lines = dp::read_bridge_file("bridge.txt");
    return maps;
}

TEST(BridgeDelivery, a_live_line_without_dead_neighbours_gets_each_event_once) {
    const dp::ChannelMaps maps;
    EXPECT_EQ(deliveries(maps, 17), (std::map<uint32_t, int>{{17, kEvents}}));
    // Beyond the map a line counts as live.
    EXPECT_EQ(deliveries(maps, 100000), (std::map<uint32_t, int>{{100000, kEvents}}));
}

TEST(BridgeDelivery, events_of_a_dead_line_are_dropped) { EXPECT_TRUE(deliveries(with_dead_lines("5"), 5).empty()); }

TEST(BridgeDelivery, both_neighbours_of_a_dead_line_fill_it_half_the_time) {
    const dp::ChannelMaps maps = with_dead_lines("5");
    for (uint32_t line : {4u, 6u}) {
        const auto sent = deliveries(maps, line);
        EXPECT_EQ(sent.size(), 2u) << line;
        EXPECT_EQ(sent.at(line), kEvents) << line;
        EXPECT_TRUE(about_half(sent.at(5))) << line << ": " << sent.at(5);
    }
}

TEST(BridgeDelivery, a_run_of_dead_lines_is_walked_through_from_either_side) {
    const dp::ChannelMaps maps = with_dead_lines("5 6");
    ASSERT_EQ(maps.lines[6], dp::kPreviousLineDead);
    ASSERT_EQ(maps.lines[7], dp::kLineLive | dp::kPreviousLineDead);
    for (uint32_t line : {4u, 7u}) {
        const auto sent = deliveries(maps, line);
        EXPECT_EQ(sent.size(), 3u) << line;
        EXPECT_EQ(sent.at(line), kEvents) << line;
        // Each step of the walk draws anew, whether or not the one before
        // sent a copy.
        EXPECT_TRUE(about_half(sent.at(5))) << line << ": " << sent.at(5);
        EXPECT_TRUE(about_half(sent.at(6))) << line << ": " << sent.at(6);
    }
}

TEST(BridgeDelivery, the_walk_ends_at_line_0_and_past_the_end_of_the_map) {
    dp::ChannelMaps maps;
    maps.lines = {dp::kLineLive | dp::kPreviousLineDead | dp::kNextLineDead};
    const auto sent = deliveries(maps, 0);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.at(0), kEvents);
    EXPECT_TRUE(about_half(sent.at(1)));
}

} // namespace
