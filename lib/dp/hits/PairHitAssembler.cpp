/*
 * Stores the latest time, tag and state of each channel and, after every hit, tests whether the
 * two ends of its line form an event. Plain hits are complete at once; with time over threshold a
 * channel is complete only after two edges were joined, so set_edge must come before add.
 */
#include "dp/hits/PairHitAssembler.h"

#include "vocabulary/shared/TotCorrectionTable.h"

namespace dp {

namespace {
constexpr unsigned kTotChannelFieldWidth = 6;
}

PairHitAssembler::PairHitAssembler(unsigned channel_field_width, const vocabulary::TotCorrectionTable& table,
                                   const vocabulary::DldWindow& window, QuadResult& result)
    : tot_(channel_field_width == kTotChannelFieldWidth),
      table_(table),
      window_(window),
      result_(result),
      time_(kChannels, 0),
      tag_(kChannels, 0),
      state_(kChannels, 0),
      edge_counts_(kEdgeCounts, 0),
      pair_counts_(kPairCounts, 0) {}

void PairHitAssembler::clear_counts() {
    edge_counts_.assign(kEdgeCounts, 0);
    pair_counts_.assign(kPairCounts, 0);
}

bool PairHitAssembler::add(uint32_t channel, uint64_t time, uint64_t tag) {
    if (channel >= kChannels) return false;
    if (tot_) {
        add_edge(channel, time, tag);
    } else {
        add_plain(channel, time, tag);
    }
    return test_pair(channel, tag);
}

void PairHitAssembler::add_plain(uint32_t ch, uint64_t time, uint64_t tag) {
    state_[ch] = kComplete;
    time_[ch] = time;
    tag_[ch] = tag;
    ++edge_counts_[ch];
}

void PairHitAssembler::add_edge(uint32_t ch, uint64_t time, uint64_t tag) {
    const uint32_t bit = 1u << edge_;
    ++edge_counts_[edge_ * 512 + ch];
    ++edge_counts_[1024 + ch];
    // Edge 0 sets bit 1 and edge 1 sets bit 2, so together they give 3. A repeat of the only edge
    // stored, or a new tag, falls through and starts the pulse over.
    if ((state_[ch] | bit) == kComplete && tag_[ch] == tag) {
        // The other edge of this pulse is stored. A width the table does not
        // accept leaves that edge waiting for a better partner.
        const vocabulary::TotCorrection corrected = vocabulary::tot_correct(table_.entry(ch), time_[ch], time);
        if (corrected.accepted) {
            time_[ch] = corrected.time;
            state_[ch] |= bit;
        }
        return;
    }
    time_[ch] = time;
    state_[ch] = bit;
    tag_[ch] = tag;
}

bool PairHitAssembler::test_pair(uint32_t ch, uint64_t tag) {
    const uint32_t partner = ch ^ 1u;
    // Only the partner's tag needs a test: after either add path, the tag stored for this channel
    // equals the one passed in.
    if (state_[partner] != kComplete || state_[ch] != kComplete || tag_[partner] != tag) return false;
    const uint64_t t0 = time_[ch | 1u];
    const uint64_t t1 = time_[ch & ~1u];
    // The mean arrival stands for the line's time; t2 - t3 carries the line.
    const uint64_t t3 = static_cast<uint64_t>(static_cast<int64_t>(t0 + t1) >> 1) - (ch >> 2);
    const uint64_t t2 = t3 + (ch >> 1);
    result_.t[0] = t0;
    result_.t[1] = t1;
    result_.t[2] = t2;
    result_.t[3] = t3;
    result_.dif1 = low32_difference(t0, t1);
    result_.dif2 = low32_difference(t2, t3);
    // On a miss the result is already overwritten, so it counts only when true is returned. Both
    // ends stay complete, and a later hit on either can still pair under the same tag.
    if (!dif1_in_window(window_, result_.dif1)) return false;
    ++pair_counts_[ch >> 1];
    state_[ch] = 0;
    state_[partner] = 0;
    return true;
}

} // namespace dp
