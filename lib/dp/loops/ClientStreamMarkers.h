#pragma once

#include <cstdint>

#include "zkTDC1.h"

namespace dp {

class iLoopHost;

// The markers of the client's older word stream (the word buffer and the
// raw-word consumer): whole words of the output width. The scan marks of
// this stream differ from those of the raw event pipe (-3 is a frame here).
constexpr int64_t kFlimFrameMarker = ZK_MARKER_BUFFER_FLIM_FRAME;
constexpr int64_t kStartSeparatorMarker = ZK_MARKER_SEPARATOR;
constexpr int64_t kStatisticsMarker = ZK_MARKER_STATISTICS;
constexpr int64_t kMillisecondMarker = ZK_MARKER_MILLISECOND;
constexpr int64_t kFlimPixelGroupMarker = ZK_MARKER_FLIM_PIXEL_GROUP;
constexpr int64_t kFlimLineEndMarker = ZK_MARKER_BUFFER_FLIM_LINE_END;

// A marker within a measurement (-3, -6, -8, -9): into a set buffer at the
// write index while that is below the capacity (the index grows, the
// capacity does not; the room behind the capacity stays free for the
// statistics block), else the buffer-full notifier is called; then to the
// raw-word consumer through `scratch`.
void write_stream_marker(iLoopHost& host, int64_t marker, uint64_t& scratch);

// Marks the start of a measurement. Without separators in the flow the
// buffer's write index only goes back to 0. With them, -4 goes to the write
// index, which then becomes 1, and to the raw-word consumer through
// `scratch`. A set buffer that is full is left as it is, without the
// buffer-full notifier.
void write_start_separator(iLoopHost& host, uint64_t& scratch);

// With statistics in the flow: -5 and the 1024 bytes of `block` behind it,
// into the client's buffer when the marker and the whole block fit (else
// the buffer is left as it is, without the buffer-full notifier) and to the
// raw-word consumer. Nothing when the write index is already beyond the
// capacity.
void write_statistics_to_client(iLoopHost& host, const statistics_t& block, uint64_t& scratch);

} // namespace dp
