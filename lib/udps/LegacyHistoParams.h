#pragma once

#include <cstdint>

namespace udps {

// Buffer provider of the old histogram interface: stores the address of a
// prepared buffer of unsigned cells.
using LegacyHistoBufferProvider = int (*)(void* priv, unsigned** buffer);

// Parameters of the old interface's TDC histogram pipes.
struct LegacyHistoParams {
    uint64_t stored; // kept by the pipe, never read
    uint32_t bins;
    uint32_t accumulation; // used as the signed accumulation count
    void* priv;
    LegacyHistoBufferProvider get_buffer;
};

// Per-channel form: one histogram per set bit of the channel mask.
struct LegacyHistoParamsExt {
    LegacyHistoParams base;
    uint64_t channel_mask;
};

} // namespace udps
