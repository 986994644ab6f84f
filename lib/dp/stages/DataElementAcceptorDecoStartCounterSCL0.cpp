#include "dp/stages/DataElementAcceptorDecoStartCounterSCL0.h"

#include <utility>

namespace dp::one {

template <class Base>
DataElementAcceptorDecoStartCounterSCL0<Base>::DataElementAcceptorDecoStartCounterSCL0(InitParam param)
    : DataElementAcceptorDecoStartCountEdges<Base>(std::move(param.next), param.width) {}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::accept_tdc(const dp::TdcDataElement& element) {
    dp::TdcDataElement widened = dp::fieldwise(element);
    widened.time_data = this->count_.widen(element.time_data);
    this->next().accept_tdc(widened);
}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::accept_tdc_run(dp::TdcDataElement* elements, size_t count) {
    // A copy: the counts could share memory with the times for all the
    // compiler knows, and would be read again per element.
    const StartCount start_count = this->count_;
    for (size_t k = 0; k < count; ++k) elements[k].time_data = start_count.widen(elements[k].time_data);
    this->next().accept_tdc_run(elements, count);
}

template <class Base>
std::string DataElementAcceptorDecoStartCounterSCL0<Base>::describe() const {
    return "[start counter 0] -> " + this->next().describe();
}

template class DataElementAcceptorDecoStartCounterSCL0<dp::DataElementAcceptorDeco>;

} // namespace dp::one
