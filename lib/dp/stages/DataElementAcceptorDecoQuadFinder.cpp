#include "dp/stages/DataElementAcceptorDecoQuadFinder.h"

#include <utility>

namespace dp {

DataElementAcceptorDecoQuadFinder::DataElementAcceptorDecoQuadFinder(std::unique_ptr<iDataElementAcceptor> next,
                                                                     int32_t x_min, int32_t x_max, int32_t y_min,
                                                                     int32_t y_max, int32_t sum_dif_min,
                                                                     int32_t sum_dif_max)
    : DataElementAcceptorDeco(std::move(next)) {
    window_.time_dif1_min = x_min;
    window_.time_dif1_max = x_max;
    window_.time_dif2_min = y_min;
    window_.time_dif2_max = y_max;
    window_.sum_dif_min = sum_dif_min;
    window_.sum_dif_max = sum_dif_max;
}

void DataElementAcceptorDecoQuadFinder::accept_tdc(const TdcDataElement& element) {
    const uint32_t ch = element.channel;
    if (ch > 3) return;
    times_[ch] = element.time_data;
    mask_ |= 1u << ch;
    counts_[ch] += 1;
    if (mask_ != kAllChannels) return;

    QuadResult quad;
    for (int i = 0; i < 4; ++i) quad.t[i] = times_[i];
    compute_differences(quad);
    if (!all_in_window(window_, quad.dif1, quad.dif2, quad.sumdif)) return;

    mask_ = 0;
    DldDataElement event{};
    event.channel = 0;
    event.sum = times_[0] + times_[1] + times_[2] + times_[3];
    event.dif1 = static_cast<uint32_t>(quad.dif1);
    event.dif2 = static_cast<uint32_t>(quad.dif2);
    next().accept_dld(event);
}

void DataElementAcceptorDecoQuadFinder::start_measure() {
    mask_ = 0;
    for (uint32_t& count : counts_) count = 0;
    next().start_measure();
}

void DataElementAcceptorDecoQuadFinder::end_of_measure(const EndOfMeasureValues& values) {
    EndOfMeasureValues counted = values;
    for (int i = 0; i < 4; ++i) counted.values[i] = counts_[i];
    next().end_of_measure(counted);
}

std::string DataElementAcceptorDecoQuadFinder::describe() const { return "[quad finder] -> " + next().describe(); }

} // namespace dp
