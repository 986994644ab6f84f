/*
 * Adds one processing thread's statistics to its rows of the shared block, or zeroes those same
 * cells. Neither function locks; MeasurementFlow calls both under the first common mutex.
 */
#include "dp/zero/flow/StatisticsRows.h"

namespace dp {

void add_statistics_rows(statistics_t& block, int index, const std::array<uint32_t, 64>& values,
                         const std::array<uint32_t, 4>& hit_counts, uint32_t event_count) {
    // The mask keeps the row within the four threads. For index 2 the rows start at words 32, 96
    // and 172.
    const unsigned i = static_cast<unsigned>(index) & 3u;
    uint32_t* w = block.words;
    for (unsigned k = 0; k <= 8; ++k) w[140 + 16 * i + k] = values[20 + k];
    for (unsigned k = 0; k < 16; ++k) w[16 * i + k] += values[k];
    for (unsigned k = 0; k < 4; ++k) w[64 + 16 * i + k] += hit_counts[k];
    w[132 + i] += values[16];
    w[128 + i] += values[17];
    w[136 + i] = event_count;
}

void clear_statistics_rows(statistics_t& block, int index) {
    const unsigned i = static_cast<unsigned>(index) & 3u;
    uint32_t* w = block.words;
    for (unsigned k = 0; k <= 8; ++k) w[140 + 16 * i + k] = 0;
    for (unsigned k = 0; k < 16; ++k) w[16 * i + k] = 0;
    for (unsigned k = 0; k < 4; ++k) w[64 + 16 * i + k] = 0;
    w[132 + i] = 0;
    w[128 + i] = 0;
    w[136 + i] = 0;
}

} // namespace dp
