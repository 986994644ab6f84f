#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/zero/StreamWords.h"
#include "dp/zero/ZeroSettings.h"
#include "dp/zero/ZeroVariant.h"

namespace dp::zero {

// Where delay-line positions land, from the DLD block: the binning shifts,
// and the pre-offset plus DLD:ShiftX (and Y) as added to the raw
// differences of assembled hits, and as added, each binned, to the
// positions of data words (the second layer of 8SDLD takes only the
// shift), and the column offset of RAM pixels.
struct PositionPlacement {
    unsigned x_binning = 0;
    unsigned y_binning = 0;
    int64_t x_raw_offset = 0;
    int64_t y_raw_offset = 0;
    int32_t x_word_offset = 0;
    int32_t y_word_offset = 0;
    int32_t x_second_layer_offset = 0;
    int32_t y_second_layer_offset = 0;
    // The column offset of a 1DDLD's RAM pixels.
    int32_t ram_pixel_offset = 128;
};

PositionPlacement position_placement(const DldParams& dld);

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
    PositionPlacement positions;

private:
    void derive();
};

} // namespace dp::zero
