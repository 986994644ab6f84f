#pragma once

#include <cstddef>
#include <cstdint>

namespace vocabulary {

// The delay-line line end each TDC channel carries, as the device's channel
// role table holds them and the hit assemblers read them.
constexpr int32_t kChannelRoleX1 = 0;
constexpr int32_t kChannelRoleX2 = 1;
constexpr int32_t kChannelRoleY1 = 2;
constexpr int32_t kChannelRoleY2 = 3;
constexpr int32_t kChannelRoleNone = 5;
constexpr std::size_t kChannelRoleCount = 256;

// Reference channels of the reference measurement and the chrono stack.
constexpr std::size_t kReferenceChannelCount = 16;

} // namespace vocabulary
