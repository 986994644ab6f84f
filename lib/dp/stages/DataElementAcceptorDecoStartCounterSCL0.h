#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"
#include "dp/stages/DataElementAcceptorDecoStartCountEdges.h"

namespace dp::one {

// For streams whose hits carry a w-bit time-data field: the start counter is
// counted from the sign-counter edges
// (DataElementAcceptorDecoStartCountEdges.h) and put above the time field:
// hits of different starts get distinct times.
template <class Base>
class DataElementAcceptorDecoStartCounterSCL0 : public DataElementAcceptorDecoStartCountEdges<Base> {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t width = 0; // of the time-data field, in bits
    };

    explicit DataElementAcceptorDecoStartCounterSCL0(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    void accept_tdc_run(dp::TdcDataElement* elements, size_t count) override;
    std::string describe() const override;
};

extern template class DataElementAcceptorDecoStartCounterSCL0<dp::DataElementAcceptorDeco>;

using StartCounterSCL0Stage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoStartCounterSCL0>;

} // namespace dp::one
