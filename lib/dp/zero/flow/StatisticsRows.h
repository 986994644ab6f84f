#pragma once

#include <array>
#include <cstdint>

#include "zkTDC1.h"

namespace dp {

// The rows of one subdevice's end in the statistics block, for processing
// thread `index` (0 to 3): values 0 to 15 and the four per-channel hit
// counts add up over subdevices, values 20 to 28 and the event count are
// replaced, values 16 and 17 add up.
void add_statistics_rows(statistics_t& block, int index, const std::array<uint32_t, 64>& values,
                         const std::array<uint32_t, 4>& hit_counts, uint32_t event_count);

// Processing thread `index`'s rows back to 0, at a measurement's start: the
// sums are the measurement's own, as in a start of one iteration, not the
// sums of every measurement since the client's start.
void clear_statistics_rows(statistics_t& block, int index);

} // namespace dp
