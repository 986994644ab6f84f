/*
 * Joins the two edges of a line end into one corrected time, which the header's add() then tests
 * together with the other ends. set_edge() must name the edge kind before the hit is added.
 */
#include "dp/hits/QuadHitAssembler.h"

#include "vocabulary/shared/TotCorrectionTable.h"

namespace dp {

namespace {
constexpr unsigned kTotChannelFieldWidth = 6;
} // namespace

QuadHitAssembler::QuadHitAssembler(unsigned channel_field_width, const PositionTable& positions,
                                   const vocabulary::TotCorrectionTable& table, const DelayLineSettings& dld,
                                   QuadResult& result)
    : tot_(channel_field_width == kTotChannelFieldWidth),
      positions_(positions),
      table_(table),
      tolerance_(dld.rawdata_startctr_tolerance),
      window_(dld.windows[0]),
      result_(result) {
    reset();
}

void QuadHitAssembler::add_edge(unsigned q, uint64_t time, uint64_t tag) {
    const unsigned bit = 1u << q;
    const uint32_t stored_edge = (edges_ & bit) != 0 ? 1u : 0u;
    const uint32_t tag_distance = static_cast<uint32_t>(absolute_difference(ends_.tag[q], tag));
    // The same edge kind again, or a tag beyond the tolerance, makes no pair: the hit replaces the
    // stored edge and waits for its opposite.
    if (stored_edge == edge_ || tag_distance > tolerance_) {
        ends_.tag[q] = tag;
        slot_time_[q] = time;
        edges_ = edge_ != 0 ? edges_ | bit : edges_ & ~bit;
        return;
    }
    // The correction of an end is chosen by its position, not its channel.
    const vocabulary::TotCorrection corrected = vocabulary::tot_correct(table_.entry(q), slot_time_[q], time);
    if (corrected.accepted) {
        result_.t[q] = corrected.time;
        ends_.complete |= bit;
    } else {
        // After a rejected pair the newer edge waits for a partner, under the tag already stored.
        slot_time_[q] = time;
        edges_ = edge_ != 0 ? edges_ | bit : edges_ & ~bit;
    }
}

} // namespace dp
