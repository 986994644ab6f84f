#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"
#include "dp/stages/StartCount.h"

namespace dp2 {

// For streams whose hits carry a w-bit start-counter field: the start counter field is widened with the count of starts from the sign-counter edges; the time is left as it is.
// A falling edge counts a start, a rising edge latches the count for the
// hits whose top field bit is set; the start of a measurement clears both.
template <class Base>
class DataElementAcceptorDecoStartCounterSCL1 : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t width = 0; // of the start-counter field, in bits
    };

    explicit DataElementAcceptorDecoStartCounterSCL1(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    void sign_counter_falling_edge() override;
    void sign_counter_rising_edge() override;
    void start_measure() override;
    std::string describe() const override;

private:
    StartCount count_;
};

extern template class DataElementAcceptorDecoStartCounterSCL1<dp::DataElementAcceptorDeco>;

using StartCounterSCL1Stage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoStartCounterSCL1>;

} // namespace dp2
