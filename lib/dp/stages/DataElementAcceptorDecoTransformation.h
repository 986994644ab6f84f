#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/stages/PointTransformations.h"
#include "dp/transform/TransformSteps.h"

namespace dp::one {

// Corrects positions geometrically (stretch or radial correction, then
// rotation). Each coordinate gets a sub-bin dither from a table filled once,
// so an event costs two table reads and no generator call.
template <class Base>
class DataElementAcceptorDecoTransformation : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        PointTransformationSettings settings;
    };

    explicit DataElementAcceptorDecoTransformation(InitParam p)
        : Base(std::move(p.next)),
          dither_(make_dither_table()),
          points_(make_point_transformations(p.settings)),
          keeps_positions_(keeps_positions(p.settings)) {}

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement out = dp::fieldwise(element);
        transform(&out, 1);
        this->next().accept_dld(out);
    }
    void accept_dld_run(dp::DldDataElement* elements, size_t count) override {
        transform(elements, count);
        this->next().accept_dld_run(elements, count);
    }

    std::string describe() const override { return "[transform] -> " + this->next().describe(); }

    // Runs on across measurements and wraps with the table.
    uint16_t dither_index() const { return dither_index_; }
    const std::vector<double>& dither_table() const { return dither_; }

private:
    // The positions of `count` events, in place: through the corrections in
    // pieces, one call per step and piece, with the dither drawn in event
    // order, x before y.
    void transform(dp::DldDataElement* elements, size_t count) {
        if (keeps_positions_) {
            dither_index_ = static_cast<uint16_t>(dither_index_ + 2 * count);
            return;
        }
        constexpr size_t kPiece = 64;
        double x[kPiece];
        double y[kPiece];
        for (size_t start = 0; start < count; start += kPiece) {
            dp::DldDataElement* const piece = elements + start;
            const size_t n = count - start < kPiece ? count - start : kPiece;
            uint16_t index = dither_index_;
            for (size_t k = 0; k < n; ++k) {
                x[k] = static_cast<int32_t>(piece[k].dif1) + dither_[index++];
                y[k] = static_cast<int32_t>(piece[k].dif2) + dither_[index++];
            }
            dither_index_ = index;
            points_->apply_run(x, y, n);
            for (size_t k = 0; k < n; ++k) {
                piece[k].dif1 = static_cast<uint32_t>(transform_steps::floor_to_int(x[k]));
                piece[k].dif2 = static_cast<uint32_t>(transform_steps::floor_to_int(y[k]));
            }
        }
    }

    static bool keeps_positions(const PointTransformationSettings& s) {
        return s.radial_strength == 0 && s.x_stretch == 1.0 && s.y_stretch == 1.0 &&
               !(std::fabs(s.rotation_angle) > kSmallestRotation);
    }

    // kDitherTableSize entries, so the 16-bit index never leaves it.
    std::vector<double> dither_;
    uint16_t dither_index_ = 0;
    std::unique_ptr<iPointTransformation> points_;
    // A stretch of one on both axes and nothing else: floor(x + dither) is x
    // for every dither in [0, 1), so the positions pass as they are and only
    // the dither index moves on.
    bool keeps_positions_;
};

static_assert(kDitherTableSize == 65536, "the 16-bit dither index wraps with the table");

} // namespace dp::one
