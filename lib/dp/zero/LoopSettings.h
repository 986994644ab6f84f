#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/zero/StreamWords.h"
#include "dp/zero/ZeroSettings.h"
#include "dp/zero/ZeroVariant.h"

namespace dp::zero {

// What the loop decodes by: the host's settings, taken when the loop is
// built and again at the first start of every measurement, with what
// follows from them kept beside them as plain members for the per-word
// path.
struct LoopSettings : ZeroSettings {
    // The look-ahead depth is clamped to what a read buffer of
    // `buffer_bytes` carries, once: the carried tail stays as deep as the
    // loop was built with.
    LoopSettings(const ZeroSettings& taken, size_t buffer_bytes, ZeroVariant variant);

    void take(const ZeroSettings& taken);

    const bool two;
    const int look_ahead;
    Fields in;
    Fields out;
    // The TDC-word extras in use.
    bool sorts = false;
    bool bursts = false;
    bool chrono = false;
    bool edge_offsets_used = false;

private:
    void derive();
};

} // namespace dp::zero
