#pragma once

#include <cstdint>

#include "zkTDC1.h"

namespace dp {

class iLoopHost;

// The markers of the client's older word stream (the word buffer and the
// raw-word consumer): whole words of the output width.
constexpr int64_t kStartSeparatorMarker = -4;
constexpr int64_t kStatisticsMarker = -5;

// Marks the start of a measurement. Without separators in the flow the
// buffer's write index only goes back to 0. With them, -4 goes to the write
// index, which then becomes 1, and to the raw-word consumer through
// `scratch`. A set buffer that is full calls the buffer-full notifier.
void write_start_separator(iLoopHost& host, uint64_t& scratch);

// With statistics in the flow: -5 and the 1024 bytes of `block` behind it,
// into the client's buffer when the marker and the whole block fit (else the
// buffer-full notifier is called) and to the raw-word consumer. Nothing when
// the write index is already beyond the capacity.
void write_statistics_to_client(iLoopHost& host, const statistics_t& block, uint64_t& scratch);

} // namespace dp
