#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/PlacedPosition.h"
#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/ElementRuns.h"

namespace dp::one {

// Moves position events by fixed x and y offsets (dp::PositionShift):
// negative positions keep their two's complement form for the stages after
// it.
template <class Base>
class DataElementAcceptorDecoShift : public dp::ChangesEachDld<DataElementAcceptorDecoShift<Base>, Base> {
    using Changes = dp::ChangesEachDld<DataElementAcceptorDecoShift<Base>, Base>;
    friend Changes;

public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        int64_t x_shift = 0;
        int64_t y_shift = 0;
    };

    explicit DataElementAcceptorDecoShift(InitParam p)
        : Changes(std::move(p.next)), x_shift_(p.x_shift), y_shift_(p.y_shift) {}

    std::string describe() const override { return "[shift] -> " + this->next().describe(); }

    // With int offsets (every setting but the extremes) a run takes the
    // plain 32-bit sums, with the choice made once.
    void accept_dld_run(dp::DldDataElement* elements, size_t count) override {
        if (!x_shift_.wraps() || !y_shift_.wraps()) return Changes::accept_dld_run(elements, count);
        const uint32_t x = x_shift_.wrapping_offset();
        const uint32_t y = y_shift_.wrapping_offset();
        for (size_t k = 0; k < count; ++k) {
            elements[k].dif1 += x;
            elements[k].dif2 += y;
        }
        this->next().accept_dld_run(elements, count);
    }

private:
    void change(dp::DldDataElement& element) const {
        element.dif1 = x_shift_.of(element.dif1);
        element.dif2 = y_shift_.of(element.dif2);
    }

    PositionShift x_shift_;
    PositionShift y_shift_;
};

} // namespace dp::one
