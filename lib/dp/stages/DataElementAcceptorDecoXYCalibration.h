#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/ElementRuns.h"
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

    std::string describe() const override { return "[xy calib] -> " + this->next().describe(); }

    const XYCalibrationMap& map() const { return map_; }

private:
    void moved(const dp::DldDataElement& element, dp::DldDataElement& out) const {
        dp::copy_fields(element, out);
        if (const XYShift* shift = map_.find(element.dif1, element.dif2)) {
            out.dif1 += static_cast<uint32_t>(shift->dx);
            out.dif2 += static_cast<uint32_t>(shift->dy);
        }
    }

    XYCalibrationMap map_;
};

} // namespace dp2
