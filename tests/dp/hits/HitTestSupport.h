#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "dp/ProcessingSettings.h"
#include "support/ScratchCurrentDirectory.h"
#include "vocabulary/shared/TotCorrectionTable.h"

namespace hit_test {

// A correction table read from `text` (lines of "cal_tot.cfg"); with no
// text, the defaults of a device without the file.
inline std::unique_ptr<vocabulary::TotCorrectionTable> tot_table(const std::string& text = "") {
    ScratchCurrentDirectory scratch;
    if (!text.empty()) std::ofstream("cal_tot.cfg") << text;
    return std::make_unique<vocabulary::TotCorrectionTable>("cal_tot.cfg");
}

// Channels 10, 11, 12, 13 carry x1, x2, y1, y2; ends whose tags differ by
// more than `tolerance` make no quad.
inline dp::DelayLineSettings dld_with_roles(uint64_t tolerance = 0) {
    dp::DelayLineSettings dld;
    dld.channel_roles.fill(vocabulary::kChannelRoleNone);
    dld.channel_roles[10] = vocabulary::kChannelRoleX1;
    dld.channel_roles[11] = vocabulary::kChannelRoleX2;
    dld.channel_roles[12] = vocabulary::kChannelRoleY1;
    dld.channel_roles[13] = vocabulary::kChannelRoleY2;
    dld.rawdata_startctr_tolerance = tolerance;
    return dld;
}

} // namespace hit_test
