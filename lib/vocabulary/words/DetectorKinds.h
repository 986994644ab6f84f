#pragma once

#include <cstddef>

namespace vocabulary {

// The detector kinds (device:det_type) as the device sets itself up for them
// and as every processing tells them apart.
constexpr int kDevTypeTDC = 0;
constexpr int kDevType1DDLD = 1;
constexpr int kDevType2DDLD = 2;
constexpr int kDevType3DDLD = 3;
constexpr int kDevTypeFLIM = 4;
constexpr int kDevTypeDCA = 5;
constexpr int kDevTypeSRM = 6;
constexpr int kDevType8SDLD = 7;
constexpr int kDevType4QDLD = 8;
constexpr int kDevTypeCounter1 = 9;
constexpr int kDevType2DDLDHR = 10;

// Time windows of a delay line: one per quadrant of a four-quadrant device.
constexpr std::size_t kDldWindowCount = 16;

} // namespace vocabulary
