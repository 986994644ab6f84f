#pragma once

#include <cstdint>

namespace vocabulary {

// One start-counter step in time bins: the start period and time base where
// the configuration gives none (HSDiv * 55296 / 2^RefClkDiv at the defaults).
constexpr uint32_t kStartCounterUnit = 77760;

} // namespace vocabulary
