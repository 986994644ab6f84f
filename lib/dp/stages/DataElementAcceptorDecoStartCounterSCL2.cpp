#include "dp/stages/DataElementAcceptorDecoStartCounterSCL2.h"

#include <utility>

namespace dp::one {

template <class Base>
DataElementAcceptorDecoStartCounterSCL2<Base>::DataElementAcceptorDecoStartCounterSCL2(InitParam param)
    : Base(std::move(param.next)), period_(param.start_period) {}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL2<Base>::accept_tdc(const dp::TdcDataElement& element) {
    const uint64_t counter = element.start_counter;
    // Near the wrap: a low counter after a high one starts a new round; a
    // high one after a low one is a late hit of the round before.
    if (counter < 20 && last_counter_ > 230) epoch_ += 1;
    if (counter > 230 && last_counter_ < 20) epoch_ = high_epoch_;
    // Well past the wrap no late hit can come any more.
    if (counter >= 50 && last_counter_ < 50) high_epoch_ = epoch_;
    const uint64_t epoch = counter < 128 ? epoch_ : high_epoch_;

    dp::TdcDataElement moved = dp::fieldwise(element);
    moved.time_data = element.time_data + uint64_t{period_} * (counter + 256 * epoch);
    last_counter_ = counter;
    this->next().accept_tdc(moved);
}

template <class Base>
void DataElementAcceptorDecoStartCounterSCL2<Base>::start_measure() {
    high_epoch_ = epoch_ = last_counter_ = 0;
    this->next().start_measure();
}

template <class Base>
std::string DataElementAcceptorDecoStartCounterSCL2<Base>::describe() const {
    return "[start counter 2] -> " + this->next().describe();
}

template class DataElementAcceptorDecoStartCounterSCL2<dp::DataElementAcceptorDeco>;

} // namespace dp::one
