#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dp/hits/QuadResult.h"
#include "vocabulary/words/DelayLineRecords.h"

namespace dp {

// Finds events of a two-dimensional anode when several particles arrive
// close together: each channel keeps its last few hits, and each new hit
// looks for the combination of one hit per line end of its quad (channels
// 4b to 4b + 3) that passes the windows with the smallest time sum.
//
// add() runs per hit on the processing thread: it takes no lock and
// allocates nothing; all buffers are made here.
class MultiHitQuadFinder {
public:
    static constexpr unsigned kMaxCapacity = 10;
    // A hit lengthens its channel's list only within this many ticks of the
    // oldest hit kept.
    static constexpr uint64_t kListSpan = 2000;

    // `channels` (at least 4) with up to `capacity` (1 to 10) hits each.
    // `result` must outlive the finder.
    MultiHitQuadFinder(const vocabulary::DldWindow& window, QuadResult& result, unsigned channels, unsigned capacity);

    // Hits kept per channel from now on, at most the capacity; 0 keeps none
    // and finds nothing.
    void set_depth(unsigned depth);
    unsigned depth() const { return depth_; }

    // One hit of `channel` in quad `quad`; true when it completed an event,
    // whose four times are then in the result (the owner derives the
    // differences). A channel or quad beyond the finder is dropped.
    // Inline: most hits leave a line end of their quad empty and end here.
    bool add(uint32_t channel, uint32_t quad, uint64_t time) {
        const unsigned depth = depth_;
        const uint64_t first = static_cast<uint64_t>(quad) * 4;
        if (depth == 0 || channel >= channels_ || first + 3 >= channels_) return false;
        remember(channel, time, depth);
        // A line end without hits leaves nothing to combine.
        if (filled_[quad] != kAllEnds) return false;
        return take_best(quad);
    }

    // Hits kept by a channel, newest first (for inspection).
    unsigned hit_count(uint32_t channel) const { return channel < channels_ ? counts_[channel] : 0; }
    uint64_t hit(uint32_t channel, unsigned index) const {
        return channel < channels_ && index < capacity_ ? hits_[channel * stride_ + index] : 0;
    }

private:
    // The lists of up to this many hits move by a fixed number of places,
    // which keeps the moves free of branches on the counts.
    static constexpr unsigned kShortList = 5;
    static constexpr unsigned char kAllEnds = 0xF;

    // The hit into its channel's list. Each channel's count is its own:
    // a hit waits only for the last hit of its channel, not of its quad.
    void remember(uint32_t channel, uint64_t time, unsigned depth) {
        unsigned char& count = counts_[channel];
        uint64_t* list = &hits_[static_cast<std::size_t>(channel) * stride_];
        // After a smaller depth was set, a longer list keeps only its newest.
        const unsigned kept = std::min<unsigned>(count, depth);
        // With no hit kept, hit 0 is read and not used.
        const uint64_t oldest = list[kept == 0 ? 0 : kept - 1];
        const unsigned grows = static_cast<unsigned>(kept == 0) | ((time - oldest < kListSpan) & (kept < depth));
        // The places beyond the count hold nothing that is read.
        if (stride_ == kShortList) {
            for (unsigned k = kShortList - 1; k > 0; --k) list[k] = list[k - 1];
        } else {
            for (unsigned k = kMaxCapacity - 1; k > 0; --k) list[k] = list[k - 1];
        }
        list[0] = time;
        count = static_cast<unsigned char>(kept + grows);
        filled_[channel >> 2] |= static_cast<unsigned char>(1u << (channel & 3));
    }
    // The best combination of quad `quad`, whose ends all hold hits; its
    // hits go into the result and leave their lists.
    bool take_best(uint32_t quad);

    const vocabulary::DldWindow window_;
    QuadResult& result_;
    const unsigned channels_;
    const unsigned capacity_;
    // Places per channel: room for the fixed moves.
    const unsigned stride_;
    unsigned depth_ = 0;

    std::vector<unsigned char> counts_; // per channel
    // Per quad a bit for each line end (channel 4b + k in bit k) whose list
    // holds hits: one read tells whether a search can find anything.
    std::vector<unsigned char> filled_;
    std::vector<uint64_t> hits_; // stride_ per channel, newest first
};

} // namespace dp
