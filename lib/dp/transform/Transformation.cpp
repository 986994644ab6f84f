#include "dp/transform/Transformation.h"

#include "dp/transform/Dither.h"
#include "dp/transform/TransformSteps.h"

using namespace transform_steps;

Transformation::Transformation(const DevParams& dev, bool dld_stream)
    : device_type_(dev.device_type), dld_stream_(dld_stream) {
    load_device_correction_grid(kCorrectionGridFile, grid_);
}

inline void Transformation::transform(const DldParams& p, int& x, int& y, bool second_layer, int) {
    const DldTransformParams& t = p.transform;
    const double xd = x + position_dither();
    const double yd = y + position_dither();

    double X;
    double Y;
    if (t.r_strength != 0) {
        radial_correction(t, p.geometry, xd, yd, X, Y);
    } else {
        X = xd * t.stretch_x;
        Y = yd * t.stretch_y;
    }
    rotate(t.rotation_phi, X, Y);

    if (t.r_cut > 0.0 && t.r_cut < kRadialCutOff) {
        double u;
        double v;
        if (second_layer) {
            u = X * t.stretch_boost * t.stretch_boost_asy;
            v = Y * t.stretch_boost;
        } else {
            u = X + binned(p.shift_x, p.binning.x);
            v = Y + binned(p.shift_y, p.binning.y);
        }
        if (radius(t, p.geometry, u, v) * 1000.0 > t.r_cut) X = Y = kCutPosition;
    }

    add_grid_correction(grid_, p, device_type_, dld_stream_, X, Y);
    x = floor_to_int(X);
    y = floor_to_int(Y);
}

void Transformation::apply(const DldParams& p, int& x, int& y, bool second_layer, int quadrant) {
    transform(p, x, y, second_layer, quadrant);
}

[[gnu::flatten]] void Transformation::apply_run(const DldParams& p, int* x, int* y, size_t count, bool second_layer,
                                                int quadrant) {
    for (size_t k = 0; k < count; ++k) transform(p, x[k], y[k], second_layer, quadrant);
}
