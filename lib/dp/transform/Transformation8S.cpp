#include "dp/transform/Transformation8S.h"

#include "dp/transform/Dither.h"
#include "dp/transform/TransformSteps.h"

namespace dp {

using namespace transform_steps;

namespace {

enum class SegmentKind { None, Linear, Diagonal };

// The stretch and offset pairs of one segment type: x side, y side, and
// whether the 45-degree sides mix the axes.
struct Segment {
    vocabulary::SideStretch vocabulary::DldTransformParams::*x;
    vocabulary::SideStretch vocabulary::DldTransformParams::*y;
    SegmentKind kind;
};

using P = vocabulary::DldTransformParams;
constexpr int kSegmentTypes = 14;
constexpr Segment kSegments[kSegmentTypes] = {
    {&P::xo_0, &P::yr_0, SegmentKind::Linear},     // 0
    {&P::xo_0, &P::yl_0, SegmentKind::Linear},     // 1
    {&P::xu_0, &P::yl_0, SegmentKind::Linear},     // 2
    {&P::xu_0, &P::yr_0, SegmentKind::Linear},     // 3
    {&P::xo_45, &P::yr_45, SegmentKind::Diagonal}, // 4
    {&P::xo_45, &P::yl_45, SegmentKind::Diagonal}, // 5
    {&P::xu_45, &P::yl_45, SegmentKind::Diagonal}, // 6
    {&P::xu_45, &P::yr_45, SegmentKind::Diagonal}, // 7
    {nullptr, nullptr, SegmentKind::None},         // 8
    {nullptr, nullptr, SegmentKind::None},         // 9
    {&P::xo_0, &P::yl_0, SegmentKind::Linear},     // 10
    {&P::xu_0, &P::yr_0, SegmentKind::Linear},     // 11
    {&P::xo_45, &P::yl_45, SegmentKind::Linear},   // 12
    {&P::xu_45, &P::yr_45, SegmentKind::Linear},   // 13
};

// The segment correction of type `segment`; types off the table change
// nothing.
void correct_segment(const vocabulary::DldTransformParams& t, int segment, double& X, double& Y) {
    if (segment < 0 || segment >= kSegmentTypes) return;
    const Segment& s = kSegments[segment];
    if (s.kind == SegmentKind::None) return;
    const vocabulary::SideStretch& sx = t.*(s.x);
    const vocabulary::SideStretch& sy = t.*(s.y);
    if (s.kind == SegmentKind::Linear) {
        X = X * sx.stretch + sx.offset;
        Y = Y * sy.stretch + sy.offset;
        return;
    }
    const double a = sx.stretch;
    const double b = sy.stretch;
    const double x = X;
    X = ((a + b) * x + sx.offset + (b - a) * Y - sy.offset) / 2.0;
    Y = ((a + b) * Y - sy.offset + (b - a) * x - sx.offset) / 2.0;
}

// The radial cut. Its radius is taken where the event would lie on the
// detector once placed: the position after the radial correction, moved as
// the plain transformation's cut moves it (boost and asymmetry for the
// second layer, else the binned shifts), then corrected by its segment's
// pairs for the segment types 0 to 7 (the types of the two layers' eight
// segments). Only the test uses that position: the event goes on from the
// radially corrected one, so that the segment correction is applied once,
// after the stretch. A cut of 0 or below cuts every event.
bool outside_radial_cut(const dp::DelayLineSettings& p, bool second_layer, int segment, double X, double Y) {
    const vocabulary::DldTransformParams& t = p.transform;
    double u = X;
    double v = Y;
    if (second_layer) {
        u *= t.stretch_boost * t.stretch_boost_asy;
        v *= t.stretch_boost;
    } else {
        u += p.positions.x_shift_offset;
        v += p.positions.y_shift_offset;
    }
    if (segment >= 0 && segment <= 7) correct_segment(t, segment, u, v);
    return t.r_cut <= 0.0 || radius(t, p.geometry, u, v) * 1000.0 > t.r_cut;
}

} // namespace

Transformation8S::Transformation8S(int device_type, bool dld_stream)
    : device_type_(device_type), dld_stream_(dld_stream) {
    load_device_correction_grid(kCorrectionGridFile, grid_);
}

void Transformation8S::apply(const dp::DelayLineSettings& p, int& x, int& y, bool second_layer, int segment) {
    const vocabulary::DldTransformParams& t = p.transform;
    const double spread = (second_layer ? 1.5 : 1.0) * t.smear;
    const double xd = x + spread * position_dither();
    const double yd = y + spread * position_dither();

    double X = xd;
    double Y = yd;
    if (t.r_strength != 0) radial_correction(t, p.geometry, xd, yd, X, Y);

    if (t.r_cut < kRadialCutOff && outside_radial_cut(p, second_layer, segment, X, Y)) {
        x = y = dp::kCutAway;
        return;
    }

    X *= t.stretch_x;
    Y *= t.stretch_y;
    if (second_layer) {
        X *= t.stretch_boost * t.stretch_boost_asy;
        Y *= t.stretch_boost;
    }
    correct_segment(t, segment, X, Y);

    add_grid_correction(grid_, p, device_type_, dld_stream_, X, Y);
    x = floor_to_int(X);
    y = floor_to_int(Y);
}

} // namespace dp
