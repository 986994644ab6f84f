/*
 * Collects the latest time of four channels and turns a matching set into one position event. Both
 * the single and the run entry feed completes(), which updates times, mask and counts and decides
 * whether an event is ready. The counts live from one measurement to the next boundary, where
 * end_of_measure() puts them into the values it hands on.
 */
#include "dp/stages/DataElementAcceptorDecoQuadFinder.h"

#include <utility>

#include "dp/chain/ElementRuns.h"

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

bool DataElementAcceptorDecoQuadFinder::completes(const vocabulary::DldWindow& window, Hits& hits,
                                                  const TdcDataElement& element, DldDataElement& event) {
    const uint32_t ch = element.channel;
    if (ch > 3) return false;
    hits.times[ch] = element.time_data;
    hits.mask |= 1u << ch;
    // Counted before the tests below, so hits that never become part of an event are included.
    hits.counts[ch] += 1;
    if (hits.mask != kAllChannels) return false;

    QuadResult quad;
    for (int i = 0; i < 4; ++i) quad.t[i] = hits.times[i];
    compute_differences(quad);
    // Leaves the mask at 15, so the next hit on any of the four channels is tested at once.
    if (!all_in_window(window, quad.dif1, quad.dif2, quad.sumdif)) return false;

    // Only the mask is cleared; the old times cannot be used, since each channel has to be hit
    // again first.
    hits.mask = 0;
    // The zeros are written out because accept_tdc() hands in an event it has not filled.
    event.start_counter = 0;
    event.channel = 0;
    event.sum = hits.times[0] + hits.times[1] + hits.times[2] + hits.times[3];
    event.dif1 = static_cast<uint32_t>(quad.dif1);
    event.dif2 = static_cast<uint32_t>(quad.dif2);
    event.time_tag = 0;
    return true;
}

void DataElementAcceptorDecoQuadFinder::accept_tdc(const TdcDataElement& element) {
    DldDataElement event;
    if (completes(window_, hits_, element, event)) next().accept_dld(event);
}

// The hits and the window are worked on in local copies: the calls that
// hand on the events would otherwise make the loop read and write them in
// memory per hit.
void DataElementAcceptorDecoQuadFinder::accept_tdc_run(TdcDataElement* elements, size_t count) {
    const auto send = [this](DldDataElement* events, size_t n) { next().accept_dld_run(events, n); };
    ElementRunOut<DldDataElement, decltype(send)> out(send);
    const vocabulary::DldWindow window = window_;
    Hits hits = hits_;
    for (size_t k = 0; k < count; ++k) {
        // The slot is kept only if an event was made in it.
        if (completes(window, hits, elements[k], out.slot())) out.keep();
    }
    // Until here hits_ holds the state from before the run; without this line the run's times and
    // counts would be lost to the next call.
    hits_ = hits;
    out.send_all();
}

// The times can stay, as an empty mask keeps them out of use.
void DataElementAcceptorDecoQuadFinder::start_measure() {
    hits_.mask = 0;
    for (uint32_t& count : hits_.counts) count = 0;
    next().start_measure();
}

void DataElementAcceptorDecoQuadFinder::end_of_measure(const EndOfMeasureValues& values) {
    // The argument is const, so the counts go into a copy, replacing its first four values.
    EndOfMeasureValues counted = values;
    for (int i = 0; i < 4; ++i) counted.values[i] = hits_.counts[i];
    // The next measurement counts from here, also one the stream ends
    // without starting it.
    for (uint32_t& count : hits_.counts) count = 0;
    next().end_of_measure(counted);
}

std::string DataElementAcceptorDecoQuadFinder::describe() const { return "[quad finder] -> " + next().describe(); }

} // namespace dp
