#include "dp/hits/QuadHitAssembler.h"

#include <limits>

#include "device/TotCorrectionTable.h"

namespace dp {

namespace {
constexpr unsigned kTotChannelFieldWidth = 6;
constexpr uint64_t kNoTag = std::numeric_limits<uint64_t>::max();
} // namespace

QuadHitAssembler::QuadHitAssembler(unsigned channel_field_width, const PositionTable& positions,
                                   const TotCorrectionTable& table, const DldParams& dld, QuadResult& result)
    : tot_(channel_field_width == kTotChannelFieldWidth),
      positions_(positions),
      table_(table),
      tolerance_(dld.rawdata_startctr_tolerance),
      window_(dld.windows[0]),
      result_(result) {
    reset();
}

void QuadHitAssembler::reset() {
    complete_ = 0;
    for (uint64_t& tag : slot_tag_) tag = kNoTag;
}

unsigned QuadHitAssembler::position_of(uint32_t channel) const {
    const int32_t role = channel < positions_.size() ? positions_[channel] : kChannelRoleNone;
    return static_cast<unsigned>(role) & 3u;
}

bool QuadHitAssembler::add(uint32_t channel, uint64_t time, uint64_t tag) {
    const unsigned q = position_of(channel);
    if (tot_) {
        add_edge(q, time, tag);
    } else {
        result_.t[q] = time;
        slot_tag_[q] = tag;
        complete_ |= 1u << q;
    }
    if (complete_ != kAllPositions || !tags_agree()) return false;
    compute_differences(result_);
    // An event outside the windows keeps the ends; the next hit tries again.
    if (!all_in_window(window_, result_.dif1, result_.dif2, result_.sumdif)) return false;
    reset();
    return true;
}

void QuadHitAssembler::add_edge(unsigned q, uint64_t time, uint64_t tag) {
    const unsigned bit = 1u << q;
    const uint32_t stored_edge = (edges_ & bit) != 0 ? 1u : 0u;
    const uint32_t tag_distance = static_cast<uint32_t>(absolute_difference(slot_tag_[q], tag));
    if (stored_edge == edge_ || tag_distance > tolerance_) {
        slot_tag_[q] = tag;
        slot_time_[q] = time;
        edges_ = edge_ != 0 ? edges_ | bit : edges_ & ~bit;
        return;
    }
    // The correction of an end is chosen by its position, not its channel.
    const TotCorrection corrected = tot_correct(table_.entry(q), slot_time_[q], time);
    if (corrected.accepted) {
        result_.t[q] = corrected.time;
        complete_ |= bit;
    } else {
        slot_time_[q] = time;
        edges_ = edge_ != 0 ? edges_ | bit : edges_ & ~bit;
    }
}

bool QuadHitAssembler::tags_agree() const {
    for (unsigned q = 1; q < 4; ++q)
        if (absolute_difference(slot_tag_[q], slot_tag_[0]) > tolerance_) return false;
    return true;
}

} // namespace dp
