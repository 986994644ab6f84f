/*
 * Writes the channel map and then the bridge map as plain text, for a look at what the lookups
 * will use.
 */
#include "dp/channels/ChannelMapDump.h"

#include <cinttypes>
#include <vector>

#include "core/ConsoleText.h"
#include "dp/channels/ChannelMaps.h"

namespace dp {

namespace {

constexpr const char* kRule = "-----------------------------------------------\n";

void print_entries(std::FILE* out, const std::vector<uint32_t>& map) {
    for (std::size_t i = 0; i < map.size(); ++i) print_text(out, "channel[%zu] = %" PRIu32 "\n", i, map[i]);
}

} // namespace

void print_channel_maps(std::FILE* out, const ChannelMaps& maps) {
    print_text(out, "%s", kRule);
    print_entries(out, maps.channels);
    print_text(out, "%s", kRule);
    print_text(out, "%s", kRule);
    // These entries are flag words indexed by line, though they are printed with the same
    // "channel" label.
    print_entries(out, maps.lines);
    print_text(out, "%s", kRule);
}

} // namespace dp
