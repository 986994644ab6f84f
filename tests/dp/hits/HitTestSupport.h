#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "device/TotCorrectionTable.h"
#include "support/ScratchCurrentDirectory.h"

namespace hit_test {

// A correction table read from `text` (lines of "cal_tot.cfg"); with no
// text, the defaults of a device without the file.
inline std::unique_ptr<dp::TotCorrectionTable> tot_table(const std::string& text = "") {
    ScratchCurrentDirectory scratch;
    if (!text.empty()) std::ofstream("cal_tot.cfg") << text;
    return std::make_unique<dp::TotCorrectionTable>("cal_tot.cfg");
}

} // namespace hit_test
