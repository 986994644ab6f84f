/*
 * Builds a device's lookup maps, starting from defaults that a file's map replaces only when it is
 * not empty. An exception ends the loading, but a channel map already moved in stays.
 */
#include "dp/channels/ChannelMaps.h"

#include <cstdio>
#include <exception>
#include <numeric>
#include <string>

#include "core/ConsoleText.h"
#include "config/IConfiguration.h"
#include "dp/ProcessingKeys.h"
#include "dp/channels/ChannelFiles.h"
#include "dp/channels/ChannelMapDump.h"

namespace dp {

std::vector<uint32_t> identity_channel_map() {
    std::vector<uint32_t> map(kDefaultChannelMapSize);
    std::iota(map.begin(), map.end(), 0u);
    return map;
}

ChannelMaps load_channel_maps(const IConfiguration& config, int debug_level) {
    ChannelMaps maps;
    bool print = false;
    try {
        const std::string channel_file = config.get_string(dp::keys::kChannelFile, "");
        const std::string bridge_file = config.get_string(dp::keys::kBridgeChannelFile, "");
        print = config.get_bool(dp::keys::kPrintChannels, false);
        // Dead lines are told in logical line numbers, which only a channel
        // file defines.
        if (!channel_file.empty()) {
            std::vector<uint32_t> channels = read_channel_file(channel_file);
            if (!channels.empty()) maps.channels = std::move(channels);
            // Reached even if the channel file was refused. The map read may be shorter than the
            // default one; line_flags takes lines past its end as live.
            std::vector<uint32_t> lines = read_bridge_file(bridge_file);
            if (!lines.empty()) maps.lines = std::move(lines);
        }
    } catch (const std::exception& e) {
        if (debug_level >= 1) print_text(stderr, "Exception while trying to read channel file : %s\n", e.what());
    }
    // Placed after the try block, so a failed file read still gets its dump once the flag has been
    // read.
    if (print) print_channel_maps(stderr, maps);
    return maps;
}

} // namespace dp
