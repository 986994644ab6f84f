#pragma once

// The keys the C interface reads straight from the configuration (the typed
// view does not know them), each named once. The default stays at each read.
namespace api::keys {

inline constexpr const char* kCalIntensNormalize = "DLD:CalIntensNormalize";
inline constexpr const char* kMeanderCount = "1DDLD:meander_count";

} // namespace api::keys
