#pragma once

#include <cstdint>

// The 32-bit sign words the zero-loop tests put between their data words.
namespace zero_test {

constexpr uint32_t kEndOfMeasure = 0xFFFFFFF0;
constexpr uint32_t kMasterRst = 0xFFFFFFF1;
constexpr uint32_t kSubdevice = 0xFFFFFFF2;
constexpr uint32_t kDummyNop = 0xFFFFFFF3;
constexpr uint32_t kSignCounterRising = 0xFFFFFFF4;
constexpr uint32_t kSignCounterFalling = 0xFFFFFFF5;
constexpr uint32_t kLineEnd = 0xFFFFFFF7;
constexpr uint32_t kTick = 0xFFFFFFFA;
constexpr uint32_t kStatBegin = 0xFFFFFFFB;
constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kRamBegin = 0xFFFFFFFD;
constexpr uint32_t kNop = 0xFFFFFFFE;
// -1, the end sign without new signs.
constexpr uint32_t kEnd = 0xFFFFFFFF;

} // namespace zero_test
