#pragma once

#include <climits>
#include <cstddef>

#include "device/iTransformation.h"
#include "dp/ProcessingSettings.h"

namespace dp {

// Where apply puts a position it cuts away (outside the radial cut): both
// coordinates at this value. No offset can bring it onto an image: the loops
// drop such an event, as they drop events of negative position.
inline constexpr int kCutAway = INT_MIN;

inline bool cut_away(int x, int y) { return x == kCutAway && y == kCutAway; }

// The coordinate transformation of delay-line positions as the processing
// applies it, by the delay line's settings of the running measurement. The
// processing thread makes and keeps it; the device has it reload its
// calibration.
class iPositionTransformation : public device::iTransformation {
public:
    // Turns a raw position (time bins) into its image position, in place.
    // Per event on the data-processing thread: takes no lock, allocates
    // nothing. What the second-layer flag and the quadrant mean depends on
    // the implementation.
    virtual void apply(const DelayLineSettings& dld, int& x, int& y, bool second_layer, int quadrant) = 0;
    // apply for `count` positions in order, as `count` calls would; one
    // call per run of events instead of one per event.
    virtual void apply_run(const DelayLineSettings& dld, int* x, int* y, size_t count, bool second_layer,
                           int quadrant) {
        for (size_t k = 0; k < count; ++k) apply(dld, x[k], y[k], second_layer, quadrant);
    }
};

} // namespace dp
