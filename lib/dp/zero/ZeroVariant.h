#pragma once

namespace dp {

// The two loops built from this code: data processing zero, and data
// processing 2, its reduction for two-dimensional delay-line detectors.
enum class ZeroVariant { Zero, Two };

} // namespace dp
