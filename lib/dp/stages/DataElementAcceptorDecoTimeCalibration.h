#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/ElementRuns.h"
#include "dp/stages/TimeCalibrationMap.h"

namespace dp::one {

// Subtracts a per-pixel time offset, read once from a calibration image
// when the stage is built, from the time of every position event on the
// image. An image that cannot be read leaves the stage without offsets.
template <class Base>
class DataElementAcceptorDecoTimeCalibration
    : public dp::ChangesEachDld<DataElementAcceptorDecoTimeCalibration<Base>, Base> {
    using Changes = dp::ChangesEachDld<DataElementAcceptorDecoTimeCalibration<Base>, Base>;
    friend Changes;

public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        std::string file_name;
    };

    explicit DataElementAcceptorDecoTimeCalibration(InitParam p) : Changes(std::move(p.next)) {
        load_time_calibration(p.file_name, map_);
    }

    std::string describe() const override { return "[time calib] -> " + this->next().describe(); }

    const TimeCalibrationMap& map() const { return map_; }

private:
    void change(dp::DldDataElement& element) const {
        element.sum -= map_.offset(static_cast<int32_t>(element.dif1), static_cast<int32_t>(element.dif2));
    }

    TimeCalibrationMap map_;
};

} // namespace dp::one
