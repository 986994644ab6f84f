#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/DeviceParams.h"
#include "dp/hits/QuadResult.h"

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
    MultiHitQuadFinder(const DldWindow& window, QuadResult& result, unsigned channels, unsigned capacity);

    // Hits kept per channel from now on, at most the capacity; 0 keeps none
    // and finds nothing.
    void set_depth(unsigned depth);
    unsigned depth() const { return depth_; }

    // One hit of `channel` in quad `quad`; true when it completed an event,
    // whose four times are then in the result (the owner derives the
    // differences). A channel or quad beyond the finder is dropped.
    // Inline: most hits leave a line end of their quad empty and end here.
    bool add(uint32_t channel, uint32_t quad, uint64_t time) {
        const uint64_t first = static_cast<uint64_t>(quad) * 4;
        if (depth_ == 0 || channel >= channels_ || first + 3 >= channels_) return false;
        const auto c0 = static_cast<uint32_t>(first);
        // The quad's counts are read before the hit's own count is written:
        // read together after that write, they would wait for it to land.
        unsigned n[4];
        for (unsigned k = 0; k < 4; ++k) n[k] = counts_[c0 + k];
        const unsigned kept = remember(channel, time);
        for (unsigned k = 0; k < 4; ++k) n[k] = std::min(channel == c0 + k ? kept : n[k], depth_);
        // A line end without hits leaves nothing to combine.
        if (n[0] == 0 || n[1] == 0 || n[2] == 0 || n[3] == 0) return false;
        return take_best(c0, n);
    }

    // Hits kept by a channel, newest first (for inspection).
    unsigned hit_count(uint32_t channel) const { return channel < channels_ ? counts_[channel] : 0; }
    uint64_t hit(uint32_t channel, unsigned index) const {
        return channel < channels_ && index < capacity_ ? hits_[channel * capacity_ + index] : 0;
    }

private:
    // The hit into its channel's list; returns the list's new length.
    unsigned remember(uint32_t channel, uint64_t time) {
        unsigned& count = counts_[channel];
        uint64_t* list = &hits_[static_cast<std::size_t>(channel) * capacity_];
        // After a smaller depth was set, a longer list keeps only its newest.
        count = std::min(count, depth_);
        if (count < 1) {
            count = 1;
        } else if (time - list[count - 1] < kListSpan && count < depth_) {
            ++count;
        }
        for (unsigned k = count - 1; k > 0; --k) list[k] = list[k - 1];
        list[0] = time;
        return count;
    }
    void forget(uint32_t channel, unsigned index);
    // The best combination of the quad from channel `c0` on, hits of each
    // end below `n`; its hits go into the result and leave their lists.
    bool take_best(uint32_t c0, const unsigned n[4]);

    const DldWindow window_;
    QuadResult& result_;
    const unsigned channels_;
    const unsigned capacity_;
    unsigned depth_ = 0;

    std::vector<unsigned> counts_;
    std::vector<uint64_t> hits_; // capacity_ per channel, newest first
};

} // namespace dp
