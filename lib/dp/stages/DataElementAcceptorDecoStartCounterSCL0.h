#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"
#include "dp/stages/StartCount.h"

namespace dp2 {

// For streams whose hits carry a w-bit time-data field: the start counter is counted from the sign-counter edges and put above the time field: hits of different starts get distinct times.
// A falling edge counts a start, a rising edge latches the count for the
// hits whose top field bit is set; the start of a measurement clears both.
template <class Base>
class DataElementAcceptorDecoStartCounterSCL0 : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t width = 0; // of the time-data field, in bits
    };

    explicit DataElementAcceptorDecoStartCounterSCL0(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    void accept_tdc_run(dp::TdcDataElement* elements, size_t count) override;
    void sign_counter_falling_edge() override;
    void sign_counter_rising_edge() override;
    void start_measure() override;
    std::string describe() const override;

private:
    StartCount count_;
};

extern template class DataElementAcceptorDecoStartCounterSCL0<dp::DataElementAcceptorDeco>;

using StartCounterSCL0Stage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoStartCounterSCL0>;

} // namespace dp2
