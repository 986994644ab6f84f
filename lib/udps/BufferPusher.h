#pragma once

#include <cstddef>
#include <memory>

#include "udps/StreamDestination.h"
#include "udps/StreamFormatParams.h"
#include "zkTDC1.h"

namespace udps {

// Marker words of an event stream, each one whole word of the stream's width
// holding the negative value.
enum StreamMarker : int64_t {
    kMarkerFlimLineEnd = ZK_MARKER_FLIM_LINE_END,
    kMarkerSeparator = ZK_MARKER_SEPARATOR,
    kMarkerStatistics = ZK_MARKER_STATISTICS,
    kMarkerMillisecond = ZK_MARKER_MILLISECOND,
    kMarkerFlimPixelGroup = ZK_MARKER_FLIM_PIXEL_GROUP,
};

// Writes the marks of an event stream: the separator at each measurement
// start and the statistics block after its marker (both only when the format
// puts statistics into the flow), millisecond marks (when the format has
// them) and the two FLIM stream marks (for every detector but a FLIM one).
// Whatever it writes, it keeps a copy of the last statistics block.
template <class Word>
class iBufferPusher {
public:
    virtual ~iBufferPusher() = default;
    virtual void push_millis(iStreamDestination<Word>& destination) = 0;
    virtual void push_statistics(const statistics_t& block, iStreamDestination<Word>& destination) = 0;
    virtual void push_separator(iStreamDestination<Word>& destination) = 0;
    virtual void push_flim1(iStreamDestination<Word>& destination) = 0;
    virtual void push_flim2(iStreamDestination<Word>& destination) = 0;
    // Room a fixed buffer keeps for the statistics: a marker word and 1024
    // bytes when statistics are written, else 0.
    virtual size_t reserved_bytes() const = 0;
    virtual void last_statistics(statistics_t& out) const = 0;
};

template <class Word>
std::unique_ptr<iBufferPusher<Word>> make_buffer_pusher(const StreamFormatParams<Word>& params);

template <class Word>
constexpr Word marker_word(StreamMarker marker) {
    return static_cast<Word>(static_cast<int64_t>(marker));
}

} // namespace udps
