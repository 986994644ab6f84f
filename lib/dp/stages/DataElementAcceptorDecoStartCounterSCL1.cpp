/*
 * Widens the start_counter of each single hit with the count that the base class keeps from the
 * sign-counter edges.
 */
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL1.h"

#include <utility>

namespace dp::one {

template <class Base>
DataElementAcceptorDecoStartCounterSCL1<Base>::DataElementAcceptorDecoStartCounterSCL1(InitParam param)
    : DataElementAcceptorDecoStartCountEdges<Base>(std::move(param.next), param.width) {}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL1<Base>::accept_tdc(const dp::TdcDataElement& element) {
    dp::TdcDataElement widened = dp::fieldwise(element);
    // With width 8, a current count of 2 and a latched count of 1, field 5 widens to 517, while
    // 200 has its top bit set and widens to 456.
    widened.start_counter = this->count_.widen(element.start_counter);
    this->next().accept_tdc(widened);
}

template <class Base>
std::string DataElementAcceptorDecoStartCounterSCL1<Base>::describe() const {
    return "[start counter 1] -> " + this->next().describe();
}

template class DataElementAcceptorDecoStartCounterSCL1<dp::DataElementAcceptorDeco>;

} // namespace dp::one
