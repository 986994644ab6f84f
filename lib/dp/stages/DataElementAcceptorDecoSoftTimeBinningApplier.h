#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"

namespace dp::one {

// Divides event times by 2^shift.
template <class Base>
class DataElementAcceptorDecoSoftTimeBinningApplier : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t time_shift = 0;
    };

    explicit DataElementAcceptorDecoSoftTimeBinningApplier(InitParam p)
        : Base(std::move(p.next)), time_shift_(p.time_shift) {}

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement binned = dp::fieldwise(element);
        binned.sum = bin(binned.sum);
        this->next().accept_dld(binned);
    }
    void accept_tdc(const dp::TdcDataElement& element) override {
        dp::TdcDataElement binned = dp::fieldwise(element);
        binned.time_data = bin(binned.time_data);
        this->next().accept_tdc(binned);
    }

    std::string describe() const override { return "[soft time binning] -> " + this->next().describe(); }

private:
    // A shift by the whole width or more leaves nothing of the time; the
    // machine's shift would not (and is undefined).
    uint64_t bin(uint64_t v) const { return time_shift_ >= 64 ? 0 : v >> time_shift_; }

    uint32_t time_shift_;
};

} // namespace dp::one
