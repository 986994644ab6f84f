#include "dp/zero/LookAheadDepth.h"

#include "core/Log1.h"

namespace dp {

int clamp_look_ahead_depth(int depth, size_t buffer_bytes) {
    // Half the buffer stays free for reading, so that every block brings new
    // words however deep the look-ahead.
    const int most = static_cast<int>(buffer_bytes / 2 / 8);
    if (depth < 0) {
        log1().log_ee("TDC:ChronoDepth %d is below 0; 0 used\n", depth);
        return 0;
    }
    if (depth > most) {
        log1().log_ee("TDC:ChronoDepth %d exceeds the read buffer; %d used\n", depth, most);
        return most;
    }
    return depth;
}

} // namespace dp
