#pragma once

#include "dp/transform/CorrectionGrid.h"
#include "dp/transform/iPositionTransformation.h"

namespace dp {

// The transformation of eight-segment detectors: smeared dither, radial
// correction, radial cut, stretch (boosted for the second layer), the
// stretch and offset of the event's segment, correction grid. Nothing to
// reload.
class Transformation8S final : public dp::iPositionTransformation {
public:
    // Reads the correction grid; error::BadConfigurationFile when the grid
    // file cannot be taken.
    Transformation8S(int device_type, bool dld_stream);

    // `segment` is the segment type 0 to 13; other values get no segment
    // correction. The second-layer flag widens the smear and adds the boost.
    void apply(const dp::DelayLineSettings& dld, int& x, int& y, bool second_layer, int segment) override;
    void reload() override {}

    const CorrectionGrid& grid() const { return grid_; }

private:
    const int device_type_;
    const bool dld_stream_;
    CorrectionGrid grid_;
};

} // namespace dp
