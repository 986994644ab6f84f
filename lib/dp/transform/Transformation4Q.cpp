#include "dp/transform/Transformation4Q.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "config/IConfiguration.h"
#include "dp/ProcessingKeys.h"
#include "dp/transform/Dither.h"
#include "dp/transform/TransformSteps.h"
#include "vocabulary/words/SharedKeys.h"

namespace dp {

using namespace transform_steps;

Transformation4Q::Transformation4Q(const IConfiguration& config, bool dld_stream)
    : config_(config), dld_stream_(dld_stream) {
    table_.publish(read_keys());
}

Transformation4Q::Table Transformation4Q::read_keys() const {
    // One state of the configuration for all sixteen keys, whatever a reload
    // does meanwhile.
    const IConfiguration keys = config_.frozen();
    Table table;
    for (size_t q = 0; q < table.size(); ++q) {
        const std::string prefix = vocabulary::shared_keys::kQuadrantPrefix + std::to_string(q) +
                                   vocabulary::shared_keys::kQuadrantSeparator;
        table[q].x_offset = keys.get_double(prefix + dp::keys::kQuadrantXOffset, 0.0);
        table[q].x_scale = keys.get_double(prefix + dp::keys::kQuadrantXScale, 1.0);
        table[q].y_offset = keys.get_double(prefix + dp::keys::kQuadrantYOffset, 0.0);
        table[q].y_scale = keys.get_double(prefix + dp::keys::kQuadrantYScale, 1.0);
    }
    return table;
}

void Transformation4Q::reload() {
    try {
        table_.publish(read_keys());
    } catch (const std::exception&) {
        // A measurement start is not refused for this: the keys in force
        // stay.
    }
}

void Transformation4Q::apply(const dp::DelayLineSettings& p, int& x, int& y, bool, int quadrant) {
    if (quadrant < 0 || quadrant > 3) return;
    const Quadrant& q = (*table_.current())[static_cast<size_t>(quadrant)];
    const double xd = x + position_dither();
    const double yd = y + position_dither();
    double X;
    double Y;
    if (dld_stream_) {
        X = xd * q.x_scale + q.x_offset;
        Y = yd * q.y_scale + q.y_offset;
    } else {
        // Binning shifts beyond any double exponent give inf, which the
        // flooring holds to the int range.
        X = std::ldexp(q.x_offset, static_cast<int>(std::min<uint32_t>(p.binning.x, 2048))) + xd * q.x_scale;
        Y = std::ldexp(q.y_offset, static_cast<int>(std::min<uint32_t>(p.binning.y, 2048))) + yd * q.y_scale;
    }
    x = floor_to_int(X);
    y = floor_to_int(Y);
}

} // namespace dp
