#pragma once

#include <climits>
#include <cstddef>
#include <memory>

#include "device/DeviceParams.h"

// The coordinate transformation of delay-line positions as the device sees
// it: the device creates one at construction, has it re-read its
// calibration at measurement starts, and offers it to its older processing
// loops. The processing sits on the floor above and implements it.
// Where apply puts a position it cuts away (outside the radial cut): both
// coordinates at this value. No offset can bring it onto an image: the loops
// drop such an event, as they drop events of negative position.
inline constexpr int kCutAway = INT_MIN;

inline bool cut_away(int x, int y) { return x == kCutAway && y == kCutAway; }

class iTransformation {
public:
    iTransformation() = default;
    iTransformation(const iTransformation&) = delete;
    iTransformation& operator=(const iTransformation&) = delete;
    virtual ~iTransformation() = default;

    // Turns a raw position (time bins) into its image position, in place.
    // Per event on the data-processing thread: takes no lock, allocates
    // nothing. What the second-layer flag and the quadrant mean depends on
    // the implementation.
    virtual void apply(const DldParams& dld, int& x, int& y, bool second_layer, int quadrant) = 0;
    // apply for `count` positions in order, as `count` calls would; one
    // call per run of events instead of one per event.
    virtual void apply_run(const DldParams& dld, int* x, int* y, size_t count, bool second_layer, int quadrant) {
        for (size_t k = 0; k < count; ++k) apply(dld, x[k], y[k], second_layer, quadrant);
    }
    // Re-reads the reloadable calibration, on the thread that starts a
    // measurement while apply may run; no failure leaves it.
    virtual void reload() = 0;
};
