#include "dp/channels/ChannelMapDump.h"

#include <cinttypes>
#include <vector>

#include "dp/channels/ChannelMaps.h"

namespace dp {

namespace {

constexpr const char* kRule = "-----------------------------------------------\n";

void print_entries(std::FILE* out, const std::vector<uint32_t>& map) {
    for (std::size_t i = 0; i < map.size(); ++i) std::fprintf(out, "channel[%zu] = %" PRIu32 "\n", i, map[i]);
}

} // namespace

void print_channel_maps(std::FILE* out, const ChannelMaps& maps) {
    std::fputs(kRule, out);
    print_entries(out, maps.channels);
    std::fputs(kRule, out);
    std::fputs(kRule, out);
    print_entries(out, maps.lines);
    std::fputs(kRule, out);
}

} // namespace dp
