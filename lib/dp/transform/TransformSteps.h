#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "dp/ProcessingSettings.h"
#include "dp/transform/CorrectionGrid.h"

// The steps the geometric transformations share, kept inline: they run for
// every event of the older processing loops.
namespace transform_steps {

// Radial cuts at or above this are off.
constexpr double kRadialCutOff = 200000.0;

// Radial correction around the centre, stretch included.
inline void radial_correction(const vocabulary::DldTransformParams& t, const vocabulary::DldGeometry& g, double xd,
                              double yd, double& X, double& Y) {
    double e = (xd - t.r_offset_x) * t.stretch_x;
    double d = (yd - t.r_offset_y) * t.stretch_y;
    const double r = std::sqrt((e * g.pix_size_x) * (e * g.pix_size_x) + (d * g.pix_size_y) * (d * g.pix_size_y));
    if (r * 1000.0 > t.r_min) {
        double l = r * 1000.0 / t.r_min - 1.0;
        if (t.r_strength > 1) l *= l;
        if (t.r_strength > 2) l *= l;
        if (t.r_strength > 3) l *= l;
        const double m = l * t.r_factor / 10000.0 + 1.0;
        e *= m;
        d *= m;
    }
    X = t.r_offset_x + e;
    Y = t.r_offset_y + d;
}

inline void rotate(double degrees, double& X, double& Y) {
    if (degrees == 0.0) return;
    const double a = degrees * 0.017453292519943295;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double x = X;
    X = c * x - s * Y;
    Y = s * x + c * Y;
}

// Distance of (u, v) from the centre in pixel units.
inline double radius(const vocabulary::DldTransformParams& t, const vocabulary::DldGeometry& g, double u, double v) {
    const double a = (v - t.r_offset_y) * g.pix_size_y;
    const double b = (u - t.r_offset_x) * g.pix_size_x;
    return std::sqrt(a * a + b * b);
}

// Adds the grid's correction. A 1DDLD device blends along x at the position
// itself; the others interpolate bilinearly at the position moved by the
// pre-offsets and shifts (binned for a DLD stream, where an 8SDLD device
// takes no shifts).
inline void add_grid_correction(const dp::CorrectionGrid& grid, const dp::DelayLineSettings& p, int device_type,
                                bool dld_stream, double& X, double& Y) {
    if (!grid.loaded()) return;
    dp::CorrectionCell c;
    if (device_type == vocabulary::kDevType1DDLD) {
        c = grid.interpolate_x(X, Y);
    } else {
        double gx = X;
        double gy = Y;
        const dp::PositionPlacement& at = p.positions;
        if (dld_stream && device_type == vocabulary::kDevType8SDLD) {
            gx += at.x_pre_offset;
            gy += at.y_pre_offset;
        } else if (dld_stream) {
            gx += static_cast<double>(at.x_word_offset);
            gy += static_cast<double>(at.y_word_offset);
        } else {
            gx += static_cast<double>(at.x_raw_offset);
            gy += static_cast<double>(at.y_raw_offset);
        }
        c = grid.interpolate(gx, gy);
    }
    X += c.x;
    Y += c.y;
}

// floor(v) as an int. Converting a double outside the int range is undefined,
// so such values (and NaN) are held to the range's ends. Truncation and one
// step down where that went up: std::floor is a call, or a longer sequence,
// on processors without a rounding instruction.
inline int floor_to_int(double v) {
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (!(v >= static_cast<double>(INT_MIN))) return INT_MIN;
    const int t = static_cast<int>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
}

} // namespace transform_steps
