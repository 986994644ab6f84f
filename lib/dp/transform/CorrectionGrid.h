#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "udps/cal/BufferedImage.h"

namespace dp {

// The correction grid of the geometric transformations, by its bare name in
// the current directory.
constexpr const char* kCorrectionGridFile = "cal_xyt.txt";

// One node's correction: x, y and a third value carried along.
struct CorrectionCell {
    double x = 0.0;
    double y = 0.0;
    double t = 0.0;
};

// A regular lattice of position corrections: node (i, j) stands for the
// position (x0 + i * dx, y0 + j * dy). Filled once by load_correction_grid
// and only read afterwards, so any number of threads may interpolate.
class CorrectionGrid {
public:
    bool loaded() const { return loaded_; }
    uint32_t nx() const { return cells_.width; }
    uint32_t ny() const { return cells_.height; }
    int32_t x0() const { return x0_; }
    int32_t y0() const { return y0_; }
    int32_t dx() const { return dx_; }
    int32_t dy() const { return dy_; }
    // The cell of node (i, j); nodes off the lattice read as the default
    // cell.
    const CorrectionCell& cell(int64_t i, int64_t j) const {
        if (i < 0 || j < 0 || i >= cells_.width || j >= cells_.height) return default_cell_;
        return cells_.pixels[static_cast<size_t>(i) + static_cast<size_t>(j) * cells_.width];
    }

    // The bilinear correction at (gx, gy). The lattice cell is found by
    // truncation, so positions below the origin extrapolate linearly from
    // the first two nodes.
    CorrectionCell interpolate(double gx, double gy) const {
        const Place px = place(gx, x0_, dx_);
        const Place py = place(gy, y0_, dy_);
        const CorrectionCell& c00 = cell(px.index, py.index);
        const CorrectionCell& c10 = cell(px.index + 1, py.index);
        const CorrectionCell& c01 = cell(px.index, py.index + 1);
        const CorrectionCell& c11 = cell(px.index + 1, py.index + 1);
        const double fx = px.fraction;
        const double fy = py.fraction;
        auto blend = [fx, fy](double a00, double a10, double a01, double a11) {
            return ((1.0 - fx) * a01 + fx * a11) * fy + ((1.0 - fx) * a00 + fx * a10) * (1.0 - fy);
        };
        return {blend(c00.x, c10.x, c01.x, c11.x), blend(c00.y, c10.y, c01.y, c11.y),
                blend(c00.t, c10.t, c01.t, c11.t)};
    }

    // The correction at (x, y) blended along x only, within the row that y
    // falls in; the third value is not taken.
    CorrectionCell interpolate_x(double x, double y) const {
        const Place px = place(x, x0_, dx_);
        const Place py = place(y, y0_, dy_);
        const CorrectionCell& c0 = cell(px.index, py.index);
        const CorrectionCell& c1 = cell(px.index + 1, py.index);
        const double fx = px.fraction;
        return {(1.0 - fx) * c0.x + fx * c1.x, (1.0 - fx) * c0.y + fx * c1.y, 0.0};
    }

private:
    friend void load_correction_grid(const std::string& file, CorrectionGrid& grid);

    struct Place {
        int64_t index;
        double fraction;
    };

    // Lattice index (truncated towards zero) and the fraction of a step
    // beyond it (negative below the origin) of a coordinate.
    static Place place(double v, int32_t origin, int32_t step) {
        // A position far off any lattice (or not a number) is held to a range
        // whose index arithmetic cannot overflow; it reads default cells.
        constexpr double kFar = 4.0e12;
        const double held = v > -kFar && v < kFar ? v : (v > 0.0 ? kFar : -kFar);
        const int64_t whole = static_cast<int64_t>(held);
        return {(whole - origin) / step, std::fmod(v - origin, static_cast<double>(step)) / step};
    }

    imgops::BufferedImage<CorrectionCell> cells_;
    CorrectionCell default_cell_;
    bool loaded_ = false;
    int32_t x0_ = 0;
    int32_t y0_ = 0;
    int32_t dx_ = 1;
    int32_t dy_ = 1;
};

// Fills the grid from a text file of lines "x y cx cy [ct]" (lattice
// coordinates as ints, corrections as reals); empty lines and lines starting
// with '#' are skipped, and so is any line whose first four numbers do not
// read. The origin is the smallest x and y, the steps the distances to the
// second-smallest ones, in whatever order the lines come; an axis with one
// value only gets the step 1048576 - origin. Coordinates are taken as below
// 1048576: with no file, no usable line, or no coordinate below that on an
// axis, the grid stays unloaded.
//
// Raises std::out_of_range when a node falls off the lattice found in the
// first reading (the file changed in between), std::length_error when the
// lattice would hold more than kMaxCorrectionGridCells nodes or its step does
// not fit an int; the grid is left unloaded either way.
void load_correction_grid(const std::string& file, CorrectionGrid& grid);

// More nodes than this make a broken file, not a correction.
constexpr uint64_t kMaxCorrectionGridCells = uint64_t{1} << 24;

// load_correction_grid for a device being brought up: its failures become
// error::BadConfigurationFile naming the file.
void load_device_correction_grid(const std::string& file, CorrectionGrid& grid);

} // namespace dp
