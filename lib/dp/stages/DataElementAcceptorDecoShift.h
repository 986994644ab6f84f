#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/ElementRuns.h"

namespace dp::one {

// Moves position events by fixed x and y offsets; the coordinates wrap in
// 32 bits, so negative positions keep their two's complement form.
template <class Base>
class DataElementAcceptorDecoShift : public dp::ChangesEachDld<DataElementAcceptorDecoShift<Base>, Base> {
    using Changes = dp::ChangesEachDld<DataElementAcceptorDecoShift<Base>, Base>;
    friend Changes;

public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        int32_t x_shift = 0;
        int32_t y_shift = 0;
    };

    explicit DataElementAcceptorDecoShift(InitParam p)
        : Changes(std::move(p.next)),
          x_shift_(static_cast<uint32_t>(p.x_shift)),
          y_shift_(static_cast<uint32_t>(p.y_shift)) {}

    std::string describe() const override { return "[shift] -> " + this->next().describe(); }

private:
    void change(dp::DldDataElement& element) const {
        element.dif1 += x_shift_;
        element.dif2 += y_shift_;
    }

    // Kept unsigned so that the addition wraps instead of overflowing.
    uint32_t x_shift_;
    uint32_t y_shift_;
};

} // namespace dp::one
