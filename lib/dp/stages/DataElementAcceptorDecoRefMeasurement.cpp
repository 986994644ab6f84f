/*
 * Turns hit times into differences between channels, using a table whose references the
 * constructor sets and whose held times accept_tdc updates. A hit stores its own time before it is
 * measured, so results depend on arrival order.
 */
#include "dp/stages/DataElementAcceptorDecoRefMeasurement.h"

#include <algorithm>
#include <utility>

namespace dp::one {

template <class Base>
DataElementAcceptorDecoRefMeasurement<Base>::DataElementAcceptorDecoRefMeasurement(InitParam param)
    : Base(std::move(param.next)), channels_(std::min(param.channel_count, kMaxChannels)) {
    const int channels = static_cast<int>(channels_);
    for (const auto& [channel, reference] : param.references) {
        if (channel < 0 || channel >= channels || reference < 0 || reference >= channels) continue;
        entries_[static_cast<std::size_t>(channel)].reference = reference;
    }
}

template <class Base>
void DataElementAcceptorDecoRefMeasurement<Base>::accept_tdc(const dp::TdcDataElement& element) {
    const uint32_t ch = element.channel;
    if (ch >= channels_) return;
    Entry& own = entries_[ch];
    const int r = own.reference;
    // A channel that is its own reference must skip this store, or the subtraction below would
    // always give 0.
    if (r != static_cast<int>(ch)) {
        own.held = element.time_data;
        own.filled = true;
    }
    if (r < 0) return;

    Entry& reference = entries_[static_cast<std::size_t>(r)];
    if (!reference.filled) {
        reference.held = element.time_data;
        reference.filled = true;
        return;
    }
    dp::TdcDataElement measured = dp::fieldwise(element);
    // If channel 1 refers to channel 0, a hit at 100 on 0 and then hits at 130 and 150 on 1 give
    // 30 and 20.
    measured.time_data = element.time_data - reference.held;
    reference.held = element.time_data;
    this->next().accept_tdc(measured);
}

template <class Base>
std::string DataElementAcceptorDecoRefMeasurement<Base>::describe() const {
    return "[ref measurement] -> " + this->next().describe();
}

template class DataElementAcceptorDecoRefMeasurement<dp::DataElementAcceptorDeco>;

} // namespace dp::one
