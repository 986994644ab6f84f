#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"

namespace dp2 {

// Moves position events by fixed x and y offsets; the coordinates wrap in
// 32 bits, so negative positions keep their two's complement form.
template <class Base>
class DataElementAcceptorDecoShift : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        int32_t x_shift = 0;
        int32_t y_shift = 0;
    };

    explicit DataElementAcceptorDecoShift(InitParam p)
        : Base(std::move(p.next)),
          x_shift_(static_cast<uint32_t>(p.x_shift)),
          y_shift_(static_cast<uint32_t>(p.y_shift)) {}

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement out = dp::fieldwise(element);
        move(out);
        this->next().accept_dld(out);
    }
    void accept_dld_run(dp::DldDataElement* elements, size_t count) override {
        for (size_t k = 0; k < count; ++k) move(elements[k]);
        this->next().accept_dld_run(elements, count);
    }

    std::string describe() const override { return "[shift] -> " + this->next().describe(); }

private:
    void move(dp::DldDataElement& element) const {
        element.dif1 += x_shift_;
        element.dif2 += y_shift_;
    }

    // Kept unsigned so that the addition wraps instead of overflowing.
    uint32_t x_shift_;
    uint32_t y_shift_;
};

} // namespace dp2
