#pragma once

#include <cstdint>
#include <vector>

#include "vocabulary/words/FlimTriggerModes.h"

namespace vocabulary {

// Line-correction table written by a measurement in the mode
// TableFromDataFlowToFile and read back in the mode TableFromFile, from the
// current directory.
constexpr const char* kLineCorrectionFileName = "line_cor.txt";

// The scanner settings one measurement runs with, copied from the device
// when its data processing starts a measurement, so that a client's new
// set-up cannot change the tables under the running scan.
struct FlimScanSettings {
    uint32_t pixels_per_line = 0; // P; 0 while no scanner is set
    uint32_t line_count = 0;      // L
    uint32_t line_repeat = 0;     // R: passes over each line
    bool both_way_scan = false;
    bool xy_swap = false;
    int pixel_trigger_mode = kPixelTriggerOldStyleInternal;
    // 2P stored correction factors in the modes TableFromFile and
    // TableFromUser; empty otherwise.
    std::vector<double> stored_table;
};

} // namespace vocabulary
