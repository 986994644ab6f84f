#pragma once

namespace vocabulary {

// FLIM pixel trigger modes (FLIM:PixelTriggerMode): how the device finds its
// pixels and where the pixel table the processing works with comes from.
constexpr int kPixelTriggerOldStyleInternal = 0;
constexpr int kPixelTriggerNoDataCorrection = 1;
constexpr int kPixelTriggerTableFromDataFlow = 2;
constexpr int kPixelTriggerTableFromDataFlowToUser = 3;
constexpr int kPixelTriggerTableFromDataFlowToFile = 4;
constexpr int kPixelTriggerTableFromFile = 5;
constexpr int kPixelTriggerTableFromUser = 6;

} // namespace vocabulary
