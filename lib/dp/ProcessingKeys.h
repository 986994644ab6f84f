#pragma once

// The keys data processing reads straight from the configuration (the typed
// view does not know them), each named once. The default stays at each read.
namespace dp::keys {

inline constexpr const char* kChannelFile = "TDC:channelfile";
inline constexpr const char* kBridgeChannelFile = "TDC:bridgechannelfile";
inline constexpr const char* kPrintChannels = "TDC:printchannels";

inline constexpr const char* kHrTimeSource = "2DDLDHR:TimeSource";

// Quadrant q's transformation: shared_keys::kQuadrantPrefix + q + "_" + one
// of these field names.
inline constexpr const char* kQuadrantXOffset = "x_offset";
inline constexpr const char* kQuadrantXScale = "x_scale";
inline constexpr const char* kQuadrantYOffset = "y_offset";
inline constexpr const char* kQuadrantYScale = "y_scale";

} // namespace dp::keys
