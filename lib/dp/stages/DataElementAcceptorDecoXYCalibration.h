#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/stages/XYCalibrationMap.h"

namespace dp2 {

// Moves position events of chosen pixels by a per-pixel (dx, dy), merged
// once from the x and y calibration images when the stage is built. When
// either image cannot be read, no event moves.
template <class Base>
class DataElementAcceptorDecoXYCalibration : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        std::string x_file_name;
        std::string y_file_name;
    };

    explicit DataElementAcceptorDecoXYCalibration(InitParam p) : Base(std::move(p.next)) {
        load_xy_calibration_map(p.x_file_name, p.y_file_name, map_);
    }

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement out = dp::fieldwise(element);
        move(out);
        this->next().accept_dld(out);
    }
    void accept_dld_run(dp::DldDataElement* elements, size_t count) override {
        for (size_t k = 0; k < count; ++k) move(elements[k]);
        this->next().accept_dld_run(elements, count);
    }

    std::string describe() const override { return "[xy calib] -> " + this->next().describe(); }

    const XYCalibrationMap& map() const { return map_; }

private:
    void move(dp::DldDataElement& element) const {
        if (const XYShift* shift = map_.find(element.dif1, element.dif2)) {
            element.dif1 += static_cast<uint32_t>(shift->dx);
            element.dif2 += static_cast<uint32_t>(shift->dy);
        }
    }

    XYCalibrationMap map_;
};

} // namespace dp2
