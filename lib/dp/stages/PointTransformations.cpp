#include "dp/stages/PointTransformations.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "dp/transform/TransformSteps.h"
#include "vocabulary/words/DelayLineRecords.h"

namespace dp::one {

namespace {

class PointTransformationEnd final : public iPointTransformation {
public:
    void apply(double&, double&) const override {}
    void apply_run(double*, double*, size_t) const override {}
};

// A step of the chain: `Step::step(x, y)` changes one pair, and the pair
// (or the run of pairs) goes on to the next step.
template <class Step>
class PointTransformationStep : public iPointTransformation {
public:
    void apply(double& x, double& y) const final {
        static_cast<const Step&>(*this).step(x, y);
        next_->apply(x, y);
    }

    void apply_run(double* x, double* y, size_t count) const final {
        const Step& self = static_cast<const Step&>(*this);
        for (size_t k = 0; k < count; ++k) self.step(x[k], y[k]);
        next_->apply_run(x, y, count);
    }

protected:
    explicit PointTransformationStep(std::unique_ptr<iPointTransformation> next) : next_(std::move(next)) {}

private:
    std::unique_ptr<iPointTransformation> next_;
};

class PlainStretch final : public PointTransformationStep<PlainStretch> {
public:
    PlainStretch(std::unique_ptr<iPointTransformation> next, double x_stretch, double y_stretch)
        : PointTransformationStep(std::move(next)), x_stretch_(x_stretch), y_stretch_(y_stretch) {}

    void step(double& x, double& y) const {
        x *= x_stretch_;
        y *= y_stretch_;
    }

private:
    double x_stretch_;
    double y_stretch_;
};

// The same radial widening the older loops apply.
class RadialCorrection final : public PointTransformationStep<RadialCorrection> {
public:
    RadialCorrection(std::unique_ptr<iPointTransformation> next, const PointTransformationSettings& s)
        : PointTransformationStep(std::move(next)) {
        params_.r_strength = s.radial_strength;
        params_.stretch_x = s.x_stretch;
        params_.stretch_y = s.y_stretch;
        params_.r_offset_x = s.x_centre;
        params_.r_offset_y = s.y_centre;
        params_.r_min = s.radial_minimum;
        params_.r_factor = s.radial_factor;
        geometry_.pix_size_x = s.x_pixel_size;
        geometry_.pix_size_y = s.y_pixel_size;
        // The widening divides by the radial minimum; at 0 it would divide
        // by zero, and only the stretch about the centre stays.
        widens_ = s.radial_minimum != 0.0;
    }

    void step(double& x, double& y) const {
        double cx;
        double cy;
        if (widens_) {
            transform_steps::radial_correction(params_, geometry_, x, y, cx, cy);
        } else {
            cx = params_.r_offset_x + (x - params_.r_offset_x) * params_.stretch_x;
            cy = params_.r_offset_y + (y - params_.r_offset_y) * params_.stretch_y;
        }
        x = cx;
        y = cy;
    }

private:
    vocabulary::DldTransformParams params_;
    vocabulary::DldGeometry geometry_;
    bool widens_ = false;
};

class Rotation final : public PointTransformationStep<Rotation> {
public:
    Rotation(std::unique_ptr<iPointTransformation> next, double radians)
        : PointTransformationStep(std::move(next)), cos_(std::cos(radians)), sin_(std::sin(radians)) {}

    void step(double& x, double& y) const {
        const double rx = cos_ * x - sin_ * y;
        const double ry = sin_ * x + cos_ * y;
        x = rx;
        y = ry;
    }

private:
    double cos_;
    double sin_;
};

} // namespace

std::unique_ptr<iPointTransformation> make_point_transformations(const PointTransformationSettings& settings) {
    // Built from the end backwards, each step in front of the ones after it.
    std::unique_ptr<iPointTransformation> chain = std::make_unique<PointTransformationEnd>();
    if (std::fabs(settings.rotation_angle) > kSmallestRotation)
        chain = std::make_unique<Rotation>(std::move(chain), settings.rotation_angle);
    if (settings.radial_strength != 0)
        chain = std::make_unique<RadialCorrection>(std::move(chain), settings);
    else
        chain = std::make_unique<PlainStretch>(std::move(chain), settings.x_stretch, settings.y_stretch);
    return chain;
}

std::vector<double> make_dither_table() {
    std::vector<double> table(kDitherTableSize);
    // The runtime's range may be wider than 15 bits; only 15 are used.
    for (double& value : table) value = static_cast<double>(std::rand() % 32768) / 32768.0;
    return table;
}

} // namespace dp::one
