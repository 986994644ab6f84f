#pragma once

#include <cstdint>

namespace vocabulary {

// The delay line's configuration records as the device reads them and every
// processing works with them: time windows, the coordinate transformation's
// values and the detector geometry.

// Time windows of one delay-line quadrant, in this order.
struct DldWindow {
    int time_dif1_min = -4096;
    int time_dif1_max = 4095;
    int time_dif2_min = -4096;
    int time_dif2_max = 4095;
    int sum_dif_min = -256;
    int sum_dif_max = 255;
    int timeout = 0;
};

inline bool operator==(const DldWindow& a, const DldWindow& b) {
    return a.time_dif1_min == b.time_dif1_min && a.time_dif1_max == b.time_dif1_max &&
           a.time_dif2_min == b.time_dif2_min && a.time_dif2_max == b.time_dif2_max &&
           a.sum_dif_min == b.sum_dif_min && a.sum_dif_max == b.sum_dif_max && a.timeout == b.timeout;
}
inline bool operator!=(const DldWindow& a, const DldWindow& b) { return !(a == b); }

// Stretch and offset of one detector side.
struct SideStretch {
    double stretch = 0.0;
    double offset = 0.0;
};

// Parameters of the coordinate transformation.
struct DldTransformParams {
    double stretch_x = 0.0;
    double stretch_y = 0.0;
    int r_strength = 0;
    double r_factor = 0.0;
    double r_min = 0.0;
    double r_offset_x = 0.0;
    double r_offset_y = 0.0;
    double rotation_phi = 0.0;
    double r_cut = 0.0;
    double stretch_boost = 0.0;
    double stretch_boost_asy = 0.0;
    SideStretch xo_0;
    SideStretch xu_0;
    SideStretch yl_0;
    SideStretch yr_0;
    SideStretch xo_45;
    SideStretch xu_45;
    SideStretch yl_45;
    SideStretch yr_45;
    double smear = 0.0;
};

struct DldGeometry {
    double pix_size_x = 0.0;
    double pix_size_y = 0.0;
    int32_t det_size_x = 0;
    int32_t det_size_y = 0;
    int32_t det_size_t = 0;
};

} // namespace vocabulary
