#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IConfiguration;

namespace dp {

// Flags of one line in the bridge map.
constexpr uint32_t kLineLive = 1;         // its events are delivered
constexpr uint32_t kNextLineDead = 2;     // line + 1 is dead and gets copies
constexpr uint32_t kPreviousLineDead = 4; // line - 1 is dead and gets copies

constexpr std::size_t kDefaultChannelMapSize = 256;

// 0, 1, ..., 255.
std::vector<uint32_t> identity_channel_map();

// How the TDC channels of a detector of one-dimensional delay lines are
// wired: the logical channel of each physical channel (two logical channels
// 2k and 2k + 1 form line k), and which lines are dead and filled from
// their neighbours.
//
// Lookups are made per hit; channels and lines beyond the maps are taken as
// unmapped: a channel is its own logical channel, a line is live without
// dead neighbours.
struct ChannelMaps {
    std::vector<uint32_t> channels = identity_channel_map();
    std::vector<uint32_t> lines = std::vector<uint32_t>(kDefaultChannelMapSize, kLineLive);

    uint32_t logical_channel(uint64_t physical) const {
        return physical < channels.size() ? channels[physical] : static_cast<uint32_t>(physical);
    }
    uint32_t line_flags(uint64_t line) const { return line < lines.size() ? lines[line] : kLineLive; }
};

// The maps of the device's configuration: the files of TDC:channelfile and
// TDC:bridgechannelfile, the bridge file only along with a channel file.
// A map whose file cannot be read stays at its default. A failure while
// reading keeps the defaults and is reported on standard error when
// `debug_level` is 1 or more. With TDC:printchannels both maps are dumped
// to standard error.
ChannelMaps load_channel_maps(const IConfiguration& config, int debug_level);

} // namespace dp
