#pragma once

#include <cstddef>

namespace dp {

// The look-ahead depth (in 64-bit words) that a read buffer of
// `buffer_bytes` can carry from block to block: the carried tail must leave
// room for the next read. A depth beyond that, or below 0, is clamped, and
// the clamp is logged.
int clamp_look_ahead_depth(int depth, size_t buffer_bytes);

} // namespace dp
