#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/ElementRuns.h"
#include "dp/stages/XYCalibrationMap.h"

namespace dp::one {

// Moves position events of chosen pixels by a per-pixel (dx, dy), merged
// once from the x and y calibration images when the stage is built. When
// either image cannot be read, no event moves.
template <class Base>
class DataElementAcceptorDecoXYCalibration
    : public dp::ChangesEachDld<DataElementAcceptorDecoXYCalibration<Base>, Base> {
    using Changes = dp::ChangesEachDld<DataElementAcceptorDecoXYCalibration<Base>, Base>;
    friend Changes;

public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        std::string x_file_name;
        std::string y_file_name;
    };

    explicit DataElementAcceptorDecoXYCalibration(InitParam p) : Changes(std::move(p.next)) {
        load_xy_calibration_map(p.x_file_name, p.y_file_name, map_);
    }

    std::string describe() const override { return "[xy calib] -> " + this->next().describe(); }

    const XYCalibrationMap& map() const { return map_; }

private:
    void change(dp::DldDataElement& element) const {
        if (const XYShift* shift = map_.find(element.dif1, element.dif2)) {
            element.dif1 += static_cast<uint32_t>(shift->dx);
            element.dif2 += static_cast<uint32_t>(shift->dy);
        }
    }

    XYCalibrationMap map_;
};

} // namespace dp::one
