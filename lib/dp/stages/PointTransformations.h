#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The geometric corrections of the transformation stage, as a chain of small
// steps on (x, y) pairs built once when the stage is built: each step
// changes the pair and hands it to the next, the last one ends the chain.
namespace dp::one {

class iPointTransformation {
public:
    virtual ~iPointTransformation() = default;
    virtual void apply(double& x, double& y) const = 0;
    // apply() on `count` pairs, one call per step for all of them.
    virtual void apply_run(double* x, double* y, size_t count) const = 0;
};

struct PointTransformationSettings {
    int32_t radial_strength = 0;
    double x_stretch = 1.0;
    double y_stretch = 1.0;
    double x_centre = 0.0;
    double y_centre = 0.0;
    double x_pixel_size = 1.0;
    double y_pixel_size = 1.0;
    double radial_minimum = 0.0;
    double radial_factor = 0.0;
    double rotation_angle = 0.0; // radians
};

// Rotations by less than this are left out.
constexpr double kSmallestRotation = 1e-5;

// Radial correction when the strength is non-zero, else the plain stretch;
// then the rotation when the angle is not negligible.
std::unique_ptr<iPointTransformation> make_point_transformations(const PointTransformationSettings& settings);

// The dither added to integer positions: k / 32768 with k from the runtime's
// process-wide generator, so every value lies in [0, 1).
constexpr std::size_t kDitherTableSize = 65536;
std::vector<double> make_dither_table();

} // namespace dp::one
