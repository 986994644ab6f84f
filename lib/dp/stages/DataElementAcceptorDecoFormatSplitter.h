#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"

namespace dp::one {

// Unfolds the wrapped fields of the position events a device delivers: a
// coordinate below its threshold wraps once around its field range, and the
// time is measured from its threshold.
template <class Base>
class DataElementAcceptorDecoFormatSplitter : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        int32_t x_threshold = 0;
        int32_t y_threshold = 0;
        int64_t time_threshold = 0;
        int32_t x_range = 0;
        int32_t y_range = 0;
        int64_t time_add = 0;
        int64_t time_subtract = 0;
    };

    explicit DataElementAcceptorDecoFormatSplitter(InitParam p)
        : Base(std::move(p.next)),
          x_threshold_(p.x_threshold),
          y_threshold_(p.y_threshold),
          time_threshold_(static_cast<uint64_t>(p.time_threshold)),
          x_range_(static_cast<uint32_t>(p.x_range)),
          y_range_(static_cast<uint32_t>(p.y_range)),
          time_add_(static_cast<uint64_t>(p.time_add)),
          time_subtract_(static_cast<uint64_t>(p.time_subtract)) {}

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement split = dp::fieldwise(element);
        if (static_cast<int32_t>(split.dif1) < x_threshold_) split.dif1 += x_range_;
        if (static_cast<int32_t>(split.dif2) < y_threshold_) split.dif2 += y_range_;
        if (split.sum < time_threshold_)
            split.sum += time_add_;
        else
            split.sum -= time_subtract_;
        this->next().accept_dld(split);
    }

    std::string describe() const override { return "[format splitter] -> " + this->next().describe(); }

private:
    int32_t x_threshold_;
    int32_t y_threshold_;
    // The time compares unsigned; the sums wrap in 32 and 64 bits.
    uint64_t time_threshold_;
    uint32_t x_range_;
    uint32_t y_range_;
    uint64_t time_add_;
    uint64_t time_subtract_;
};

} // namespace dp::one
