#pragma once

#include <cstdio>

namespace dp {

struct ChannelMaps;

// Both maps as text, one "channel[i] = v" line per entry, the channel map
// first, framed by dash lines.
void print_channel_maps(std::FILE* out, const ChannelMaps& maps);

} // namespace dp
