#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/ElementRuns.h"
#include "dp/stages/PointTransformations.h"
#include "dp/transform/TransformSteps.h"

namespace dp2 {

// Corrects positions geometrically (stretch or radial correction, then
// rotation). Each coordinate gets a sub-bin dither from a table filled once,
// so an event costs two table reads and no generator call.
template <class Base>
class DataElementAcceptorDecoTransformation : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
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

    explicit DataElementAcceptorDecoTransformation(InitParam p)
        : Base(std::move(p.next)),
          dither_(make_dither_table()),
          points_(make_point_transformations(settings_of(p))) {}

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement out;
        moved(element, out);
        this->next().accept_dld(out);
    }
    void accept_dld_run(const dp::DldDataElement* elements, size_t count) override {
        dp::send_changed_run<dp::DldDataElement>(
            elements, count,
            [this](const dp::DldDataElement& element, dp::DldDataElement& out) { moved(element, out); },
            [this](const dp::DldDataElement* changed, size_t n) { this->next().accept_dld_run(changed, n); });
    }

    std::string describe() const override { return "[transform] -> " + this->next().describe(); }

    const iPointTransformation& point_transformations() const { return *points_; }
    // Runs on across measurements and wraps with the table.
    uint16_t dither_index() const { return dither_index_; }
    const std::vector<double>& dither_table() const { return dither_; }

private:
    void moved(const dp::DldDataElement& element, dp::DldDataElement& out) {
        double x = static_cast<int32_t>(element.dif1) + dither_[dither_index_++];
        double y = static_cast<int32_t>(element.dif2) + dither_[dither_index_++];
        points_->apply(x, y);
        dp::copy_fields(element, out);
        out.dif1 = static_cast<uint32_t>(transform_steps::floor_to_int(x));
        out.dif2 = static_cast<uint32_t>(transform_steps::floor_to_int(y));
    }

    static PointTransformationSettings settings_of(const InitParam& p) {
        PointTransformationSettings s;
        s.radial_strength = p.radial_strength;
        s.x_stretch = p.x_stretch;
        s.y_stretch = p.y_stretch;
        s.x_centre = p.x_centre;
        s.y_centre = p.y_centre;
        s.x_pixel_size = p.x_pixel_size;
        s.y_pixel_size = p.y_pixel_size;
        s.radial_minimum = p.radial_minimum;
        s.radial_factor = p.radial_factor;
        s.rotation_angle = p.rotation_angle;
        return s;
    }

    // kDitherTableSize entries, so the 16-bit index never leaves it.
    std::vector<double> dither_;
    uint16_t dither_index_ = 0;
    std::unique_ptr<iPointTransformation> points_;
};

static_assert(kDitherTableSize == 65536, "the 16-bit dither index wraps with the table");

} // namespace dp2
