#include "dp/stages/DataElementAcceptorDecoStartCounterSCL0.h"

#include <utility>

#include "dp/chain/ElementRuns.h"

namespace dp2 {

template <class Base>
DataElementAcceptorDecoStartCounterSCL0<Base>::DataElementAcceptorDecoStartCounterSCL0(InitParam param)
    : Base(std::move(param.next)), count_(param.width) {}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::widened(const dp::TdcDataElement& element,
                                                            dp::TdcDataElement& out) const {
    dp::copy_fields(element, out);
    out.time_data = count_.widen(element.time_data);
}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::accept_tdc(const dp::TdcDataElement& element) {
    dp::TdcDataElement out;
    widened(element, out);
    this->next().accept_tdc(out);
}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::accept_tdc_run(const dp::TdcDataElement* elements,
                                                                    size_t count) {
    dp::send_changed_run<dp::TdcDataElement>(
        elements, count, [this](const dp::TdcDataElement& element, dp::TdcDataElement& out) { widened(element, out); },
        [this](const dp::TdcDataElement* changed, size_t n) { this->next().accept_tdc_run(changed, n); });
}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::sign_counter_falling_edge() {
    count_.falling_edge();
    this->next().sign_counter_falling_edge();
}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::sign_counter_rising_edge() {
    count_.rising_edge();
    this->next().sign_counter_rising_edge();
}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL0<Base>::start_measure() {
    count_.reset();
    this->next().start_measure();
}

template <class Base>
std::string DataElementAcceptorDecoStartCounterSCL0<Base>::describe() const {
    return "[start counter 0] -> " + this->next().describe();
}

template class DataElementAcceptorDecoStartCounterSCL0<dp::DataElementAcceptorDeco>;

} // namespace dp2
