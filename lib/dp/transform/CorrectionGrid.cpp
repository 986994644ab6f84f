#include "dp/transform/CorrectionGrid.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <limits>
#include <stdexcept>

#include "core/RegularFile.h"
#include "core/errors.h"

namespace dp {

namespace {

// Start of the searches for the smallest coordinates; lattice coordinates
// lie below it.
constexpr int32_t kSearchStart = 0x100000;

struct GridLine {
    int32_t x = 0;
    int32_t y = 0;
    CorrectionCell cell;
};

bool read_int(const char*& text, int32_t& value) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(v);
    text = end;
    return true;
}

// The corrections are single-precision numbers in the file.
bool read_real(const char*& text, double& value) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text) return false;
    value = v;
    text = end;
    return true;
}

// A usable line gives its node and cell; anything after the numbers is
// ignored, and a missing or unreadable third value reads as 0.
bool parse_line(const std::string& line, GridLine& out) {
    if (line.empty() || line[0] == '#') return false;
    const char* p = line.c_str();
    GridLine g;
    if (!read_int(p, g.x) || !read_int(p, g.y) || !read_real(p, g.cell.x) || !read_real(p, g.cell.y)) return false;
    if (!read_real(p, g.cell.t)) g.cell.t = 0.0;
    out = g;
    return true;
}

template <class Visit>
void for_each_usable_line(const std::string& file, Visit&& visit) {
    // A file that is missing, not a regular file or too large has no lines.
    std::istringstream in(read_regular_file(file, kMaxTableFileBytes).text);
    std::string line;
    GridLine g;
    while (std::getline(in, line)) {
        if (parse_line(line, g)) visit(g);
    }
}

// Smallest, second-smallest and largest coordinate of one axis. The second
// smallest is kept exactly whatever the order of the lines, so a lattice
// listed from its far end is found as well as one listed from its origin.
struct AxisExtent {
    int64_t min = kSearchStart;
    int64_t next = kSearchStart;
    int64_t max = 0;

    void take(int64_t v) {
        if (v < min) {
            next = min;
            min = v;
        } else if (v > min && v < next) {
            next = v;
        }
        max = std::max(max, v);
    }

    bool has_step() const { return min != next; }
    int64_t step() const { return next - min; }
    int64_t nodes() const { return (max - min) / step() + 1; }
};

int32_t checked_step(int64_t step) {
    if (step > std::numeric_limits<int32_t>::max()) throw std::length_error("lattice step out of range");
    return static_cast<int32_t>(step);
}

// Indices off the 32-bit range stay off the lattice for `at`.
uint32_t as_index(int64_t i) {
    return i < 0 || i > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                             : static_cast<uint32_t>(i);
}

} // namespace

void load_correction_grid(const std::string& file, CorrectionGrid& grid) {
    grid.loaded_ = false;
    grid.cells_ = {};

    AxisExtent ex;
    AxisExtent ey;
    for_each_usable_line(file, [&](const GridLine& g) {
        ex.take(g.x);
        ey.take(g.y);
    });
    if (!ex.has_step() || !ey.has_step()) return;

    const int32_t dx = checked_step(ex.step());
    const int32_t dy = checked_step(ey.step());
    const int64_t nx = ex.nodes();
    const int64_t ny = ey.nodes();
    const auto limit = static_cast<int64_t>(kMaxCorrectionGridCells);
    if (nx > limit || ny > limit || nx * ny > limit)
        throw std::length_error("lattice of " + std::to_string(nx) + " x " + std::to_string(ny) +
                                " nodes is too large");

    imgops::BufferedImage<CorrectionCell> cells;
    cells.width = static_cast<uint32_t>(nx);
    cells.height = static_cast<uint32_t>(ny);
    cells.pixels.assign(static_cast<size_t>(nx * ny), CorrectionCell{});

    const int64_t x0 = ex.min;
    const int64_t y0 = ey.min;
    for_each_usable_line(file, [&](const GridLine& g) {
        cells.at(as_index((g.x - x0) / dx), as_index((g.y - y0) / dy)) = g.cell;
    });

    grid.cells_ = std::move(cells);
    grid.x0_ = static_cast<int32_t>(x0);
    grid.y0_ = static_cast<int32_t>(y0);
    grid.dx_ = dx;
    grid.dy_ = dy;
    grid.default_cell_ = CorrectionCell{};
    grid.loaded_ = true;
}

void load_device_correction_grid(const std::string& file, CorrectionGrid& grid) {
    try {
        load_correction_grid(file, grid);
    } catch (const std::logic_error& e) {
        throw error::BadConfigurationFile("CorrectionGrid[148]: " + file + ": " + e.what());
    }
}

} // namespace dp
