/*
 * Joins hits from the two ends of a line into position events. accept_tdc() maps the channel to a
 * slot, stores the time there and marks that end in the pair's flags; when both bits are set it
 * tests the difference and sends the event.
 */
#include "dp/stages/DataElementAcceptorDecoPairFinder.h"

#include <utility>

#include "dp/hits/QuadResult.h"

namespace dp::one {

// table_ is declared ahead of flags_ and times_, which take their sizes from it. Five slots give
// two pairs.
template <class Base>
DataElementAcceptorDecoPairFinder<Base>::DataElementAcceptorDecoPairFinder(InitParam param)
    : Base(std::move(param.next)),
      table_(std::move(param.channel_table)),
      window_min_(param.window_min),
      window_max_(param.window_max),
      flags_(table_.size() / 2, 0),
      times_(table_.size(), 0) {}

template <class Base>
void DataElementAcceptorDecoPairFinder<Base>::accept_tdc(const dp::TdcDataElement& element) {
    if (element.channel >= table_.size()) return;
    const uint32_t slot = table_[element.channel];
    const uint32_t pair = slot / 2;
    // An odd table's last slot, or an entry past the table, has no partner.
    if (pair >= flags_.size()) return;

    times_[slot] = element.time_data;
    uint8_t& flags = flags_[pair];
    // Slot 5 belongs to pair 2 and sets bit 1, its odd end.
    flags = static_cast<uint8_t>(flags | (1u << (slot & 1u)));
    if (flags != kBothEnds) return;

    const uint64_t even = times_[2 * pair];
    const uint64_t odd = times_[2 * pair + 1];
    const int32_t d = dp::low32_difference(even, odd);
    if (d < window_min_ || d >= window_max_) return;

    // Both ends must be hit again before this line gives another event.
    flags = 0;
    dp::DldDataElement event{};
    event.channel = 0;
    event.sum = even + odd;
    event.dif1 = static_cast<uint32_t>(d);
    event.dif2 = pair;
    this->next().accept_dld(event);
}

template <class Base>
void DataElementAcceptorDecoPairFinder<Base>::accept_tdc4(const dp::TdcDataElement (&elements)[4]) {
    for (const dp::TdcDataElement& element : elements) accept_tdc(element);
}

// accept_dld() is not overridden here, so position events arriving from above take the inherited
// path one by one.
template <class Base>
void DataElementAcceptorDecoPairFinder<Base>::accept_dld4(const dp::DldDataElement (&elements)[4]) {
    for (const dp::DldDataElement& element : elements) this->accept_dld(element);
}

template <class Base>
std::string DataElementAcceptorDecoPairFinder<Base>::describe() const {
    return "[pair finder] -> " + this->next().describe();
}

template class DataElementAcceptorDecoPairFinder<dp::DataElementAcceptorDeco>;

} // namespace dp::one
