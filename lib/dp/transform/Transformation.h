#pragma once

#include "dp/transform/CorrectionGrid.h"
#include "dp/transform/iPositionTransformation.h"

namespace dp {

// The transformation of most delay-line kinds: dither, radial correction or
// stretch, rotation, radial cut, correction grid. Nothing to reload: the
// grid is read once, at construction.
class Transformation final : public dp::iPositionTransformation {
public:
    // Reads the correction grid; error::BadConfigurationFile when the grid
    // file cannot be taken. `dld_stream`: the input words carry no
    // time-data field.
    Transformation(int device_type, bool dld_stream);

    // The second-layer flag selects the boosted cut test; the quadrant is
    // not used.
    void apply(const dp::DelayLineSettings& dld, int& x, int& y, bool second_layer, int quadrant) override;
    void apply_run(const dp::DelayLineSettings& dld, int* x, int* y, size_t count, bool second_layer,
                   int quadrant) override;
    void reload() override {}

    const CorrectionGrid& grid() const { return grid_; }

private:
    // Without radial correction, rotation, cut and grid only the stretch is
    // left.
    bool stretch_only(const vocabulary::DldTransformParams& t) const;
    // The one transformation both entries run, inlined into the run's loop.
    void transform(const dp::DelayLineSettings& dld, int& x, int& y, double dither_x, double dither_y,
                   bool second_layer);

    // Copied at construction: a FLIM set-up changes the device's kind
    // later under the device lock, which the per-event path must not take.
    const int device_type_;
    const bool dld_stream_;
    CorrectionGrid grid_;
};

} // namespace dp
