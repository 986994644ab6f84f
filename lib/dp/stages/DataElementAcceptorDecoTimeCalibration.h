#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/ElementRuns.h"
#include "dp/stages/TimeCalibrationMap.h"

namespace dp2 {

// Subtracts a per-pixel time offset, read once from a calibration image
// when the stage is built, from the time of every position event on the
// image. An image that cannot be read leaves the stage without offsets.
template <class Base>
class DataElementAcceptorDecoTimeCalibration : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        std::string file_name;
    };

    explicit DataElementAcceptorDecoTimeCalibration(InitParam p) : Base(std::move(p.next)) {
        load_time_calibration(p.file_name, map_);
    }

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement out;
        corrected(element, out);
        this->next().accept_dld(out);
    }
    void accept_dld_run(const dp::DldDataElement* elements, size_t count) override {
        dp::send_changed_run<dp::DldDataElement>(
            elements, count,
            [this](const dp::DldDataElement& element, dp::DldDataElement& out) { corrected(element, out); },
            [this](const dp::DldDataElement* changed, size_t n) { this->next().accept_dld_run(changed, n); });
    }

    std::string describe() const override { return "[time calib] -> " + this->next().describe(); }

    const TimeCalibrationMap& map() const { return map_; }

private:
    void corrected(const dp::DldDataElement& element, dp::DldDataElement& out) const {
        dp::copy_fields(element, out);
        out.sum -= map_.offset(static_cast<int32_t>(element.dif1), static_cast<int32_t>(element.dif2));
    }

    TimeCalibrationMap map_;
};

} // namespace dp2
