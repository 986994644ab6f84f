#pragma once

#include <array>

#include "dp/transform/PublishedTable.h"
#include "dp/transform/iPositionTransformation.h"

class IConfiguration;

namespace dp {

// The transformation of four-quadrant detectors: each quadrant's position is
// scaled and offset by its own keys 4QDLD:Q<n>_x_offset, _x_scale,
// _y_offset and _y_scale, which reload re-reads while events are being
// transformed.
class Transformation4Q final : public dp::iPositionTransformation {
public:
    struct Quadrant {
        double x_offset = 0.0;
        double x_scale = 1.0;
        double y_offset = 0.0;
        double y_scale = 1.0;
    };
    using Table = std::array<Quadrant, 4>;

    // `config` outlives the object.
    Transformation4Q(const IConfiguration& config, bool dld_stream);

    // `quadrant` 0 to 3; any other value leaves x and y unchanged. The
    // second-layer flag is not used.
    void apply(const dp::DelayLineSettings& dld, int& x, int& y, bool second_layer, int quadrant) override;
    void reload() override;

    Table quadrants() const { return *table_.current(); }

private:
    Table read_keys() const;

    const IConfiguration& config_;
    const bool dld_stream_;
    PublishedTable<Table> table_;
};

} // namespace dp
