/*
 * Sorts hits by insertion into a buffer of fixed size, latest first, of which the first count_
 * entries are valid. While there is room accept_tdc() only inserts; once full, it sends the last
 * entry and reuses its slot. Closing events call flush() before they go on, so held hits stay
 * ahead of them.
 */
#include "dp/stages/DataElementAcceptorDecoChronoStack.h"

#include <algorithm>
#include <utility>

namespace dp::one {

template <class Base>
DataElementAcceptorDecoChronoStack<Base>::DataElementAcceptorDecoChronoStack(InitParam param)
    : Base(std::move(param.next)), slots_(static_cast<std::size_t>(std::min(param.depth, kMaxDepth))) {}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::accept_tdc(const dp::TdcDataElement& element) {
    const std::size_t capacity = slots_.size();
    if (capacity == 0) {
        this->next().accept_tdc(element);
        return;
    }
    const auto begin = slots_.begin();
    if (count_ == capacity) {
        // The earliest hit held leaves before the new one takes its place.
        this->next().accept_tdc(slots_[capacity - 1]);
        const auto end = slots_.end();
        // Stops at the first hit not later than the new one. Equal times therefore put the newer
        // hit in front, and it leaves after the older one.
        const auto at = std::find_if(begin, end, [&](const dp::TdcDataElement& held) {
            return held.time_data <= element.time_data;
        });
        // The new hit is earlier than all those held, so it takes the slot just vacated and is the
        // next to leave.
        if (at == end) {
            slots_[capacity - 1] = element;
            return;
        }
        // Holding 30, 20, 10 and receiving 25 sends 10, shifts 20 into the last slot and leaves
        // 30, 25, 20.
        std::move_backward(at, end - 1, end);
        *at = element;
        return;
    }
    const auto end = begin + static_cast<std::ptrdiff_t>(count_);
    const auto at =
        std::find_if(begin, end, [&](const dp::TdcDataElement& held) { return held.time_data <= element.time_data; });
    // There is a free slot behind end, because count_ is below the capacity here.
    std::move_backward(at, end, end + 1);
    *at = element;
    count_ += 1;
}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::flush() {
    while (count_ > 0) {
        // Lowered first, so that it indexes the last valid entry, the earliest hit.
        count_ -= 1;
        this->next().accept_tdc(slots_[count_]);
    }
}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::dummy_nop() {
    flush();
    this->next().dummy_nop();
}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::end_of_measure(const dp::EndOfMeasureValues& values) {
    flush();
    this->next().end_of_measure(values);
}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::ram_begin() {
    flush();
    this->next().ram_begin();
}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::stat_begin() {
    flush();
    this->next().stat_begin();
}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::start_measure() {
    flush();
    this->next().start_measure();
}

template <class Base>
void DataElementAcceptorDecoChronoStack<Base>::nop() {
    flush();
    this->next().nop();
}

template <class Base>
std::string DataElementAcceptorDecoChronoStack<Base>::describe() const {
    return "[chrono stack] -> " + this->next().describe();
}

template class DataElementAcceptorDecoChronoStack<dp::DataElementAcceptorDeco>;

} // namespace dp::one
