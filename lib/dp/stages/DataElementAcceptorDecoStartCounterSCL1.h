#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"
#include "dp/stages/DataElementAcceptorDecoStartCountEdges.h"

namespace dp::one {

// For streams whose hits carry a w-bit start-counter field: the start
// counter field is widened with the count of starts from the sign-counter
// edges (DataElementAcceptorDecoStartCountEdges.h); the time is left as it
// is.
template <class Base>
class DataElementAcceptorDecoStartCounterSCL1 : public DataElementAcceptorDecoStartCountEdges<Base> {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t width = 0; // of the start-counter field, in bits
    };

    explicit DataElementAcceptorDecoStartCounterSCL1(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    std::string describe() const override;
};

extern template class DataElementAcceptorDecoStartCounterSCL1<dp::DataElementAcceptorDeco>;

using StartCounterSCL1Stage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoStartCounterSCL1>;

} // namespace dp::one
