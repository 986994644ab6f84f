#pragma once

namespace vocabulary {

// The configuration keys that both the device and its processing read
// straight from the configuration, each named once; the default stays at
// each read.
namespace shared_keys {

inline constexpr const char* kCounter1Protocol = "Counter1:Protocol";

// A quadrant's keys of a four-quadrant device are prefix + q + separator +
// name: its window and its transformation.
inline constexpr const char* kQuadrantPrefix = "4QDLD:Q";
inline constexpr const char* kQuadrantSeparator = "_";

} // namespace shared_keys

} // namespace vocabulary
