#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"

namespace dp::one {

// For streams whose hits carry an 8-bit start counter that wraps: the wraps
// are counted into an epoch, and every hit's time is moved by its whole start
// number times the start period, time += T * (counter + 256 * epoch). Hits
// latched just before a wrap (counter 128 or more) may arrive after the first
// hits of the next round; they keep the epoch that was current before it.
// The start counter itself passes unchanged.
template <class Base>
class DataElementAcceptorDecoStartCounterSCL2 : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t start_period = 0; // in time bins
    };

    explicit DataElementAcceptorDecoStartCounterSCL2(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    void start_measure() override;
    std::string describe() const override;

private:
    const uint32_t period_;
    uint64_t high_epoch_ = 0; // epoch of the late hits of the previous round
    uint64_t epoch_ = 0;
    uint64_t last_counter_ = 0;
};

extern template class DataElementAcceptorDecoStartCounterSCL2<dp::DataElementAcceptorDeco>;

using StartCounterSCL2Stage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoStartCounterSCL2>;

} // namespace dp::one
