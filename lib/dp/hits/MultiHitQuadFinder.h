#pragma once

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
    bool add(uint32_t channel, uint32_t quad, uint64_t time);

    // Hits kept by a channel, newest first (for inspection).
    unsigned hit_count(uint32_t channel) const { return channel < channels_ ? counts_[channel] : 0; }
    uint64_t hit(uint32_t channel, unsigned index) const {
        return channel < channels_ && index < capacity_ ? hits_[channel * capacity_ + index] : 0;
    }

private:
    void remember(uint32_t channel, uint64_t time);
    void forget(uint32_t channel, unsigned index);
    unsigned usable(uint32_t channel) const;

    const DldWindow window_;
    QuadResult& result_;
    const unsigned channels_;
    const unsigned capacity_;
    unsigned depth_ = 0;

    std::vector<unsigned> counts_;
    std::vector<uint64_t> hits_; // capacity_ per channel, newest first
    // Sums and differences of every pair of kept hits of the x and the y
    // line, capacity_ x capacity_ each.
    std::vector<uint64_t> x_sum_;
    std::vector<int32_t> x_dif_;
    std::vector<uint64_t> y_sum_;
    std::vector<int32_t> y_dif_;
};

} // namespace dp
