#include "dp/hits/MultiHitQuadFinder.h"

#include <algorithm>
#include <limits>

namespace dp {

MultiHitQuadFinder::MultiHitQuadFinder(const DldWindow& window, QuadResult& result, unsigned channels,
                                       unsigned capacity)
    : window_(window),
      result_(result),
      channels_(std::max(channels, 4u)),
      capacity_(std::clamp(capacity, 1u, kMaxCapacity)),
      counts_(channels_, 0),
      hits_(static_cast<std::size_t>(channels_) * capacity_, 0) {}

void MultiHitQuadFinder::set_depth(unsigned depth) { depth_ = std::min(depth, capacity_); }

void MultiHitQuadFinder::forget(uint32_t channel, unsigned index) {
    unsigned& count = counts_[channel];
    uint64_t* list = &hits_[static_cast<std::size_t>(channel) * capacity_];
    for (unsigned k = index; k + 1 < count; ++k) list[k] = list[k + 1];
    --count;
}

bool MultiHitQuadFinder::take_best(uint32_t c0, const unsigned n[4]) {
    const uint64_t* h0 = &hits_[static_cast<std::size_t>(c0) * capacity_];
    const uint64_t* h1 = h0 + capacity_;
    const uint64_t* h2 = h1 + capacity_;
    const uint64_t* h3 = h2 + capacity_;
    if ((n[0] | n[1] | n[2] | n[3]) == 1) {
        // One hit on each end, the common case: one combination.
        const uint64_t x_sum = h0[0] + h1[0];
        const uint64_t y_sum = h2[0] + h3[0];
        if (!all_in_window(window_, low32_difference(h0[0], h1[0]), low32_difference(h2[0], h3[0]),
                           low32_difference(x_sum, y_sum)) ||
            x_sum + y_sum == std::numeric_limits<uint64_t>::max())
            return false;
        for (unsigned c = 0; c < 4; ++c) {
            result_.t[c] = h0[c * capacity_];
            // A list kept longer than a lowered depth keeps its other hits.
            forget(c0 + c, 0);
        }
        return true;
    }
    // The y pairs inside their window, in search order: under each x pair
    // only these can pass, in the order the full search meets them.
    uint64_t y_sum[kMaxCapacity * kMaxCapacity];
    unsigned char y_k[kMaxCapacity * kMaxCapacity];
    unsigned char y_l[kMaxCapacity * kMaxCapacity];
    unsigned ys = 0;
    for (unsigned k = 0; k < n[2]; ++k) {
        for (unsigned l = 0; l < n[3]; ++l) {
            if (!dif2_in_window(window_, low32_difference(h2[k], h3[l]))) continue;
            y_sum[ys] = h2[k] + h3[l];
            y_k[ys] = static_cast<unsigned char>(k);
            y_l[ys] = static_cast<unsigned char>(l);
            ++ys;
        }
    }
    if (ys == 0) return false;

    uint64_t best_total = std::numeric_limits<uint64_t>::max();
    bool found = false;
    unsigned bi = 0, bj = 0, by = 0;
    for (unsigned i = 0; i < n[0]; ++i) {
        for (unsigned j = 0; j < n[1]; ++j) {
            if (!dif1_in_window(window_, low32_difference(h0[i], h1[j]))) continue;
            const uint64_t x_sum = h0[i] + h1[j];
            for (unsigned y = 0; y < ys; ++y) {
                const uint64_t total = x_sum + y_sum[y];
                // Strictly smaller: of equal sums the earlier one stays.
                if (total < best_total && sumdif_in_window(window_, low32_difference(x_sum, y_sum[y]))) {
                    best_total = total;
                    bi = i, bj = j, by = y;
                    found = true;
                }
            }
        }
    }
    if (!found) return false;

    const unsigned bk = y_k[by], bl = y_l[by];
    result_.t[0] = h0[bi];
    result_.t[1] = h1[bj];
    result_.t[2] = h2[bk];
    result_.t[3] = h3[bl];
    forget(c0, bi);
    forget(c0 + 1, bj);
    forget(c0 + 2, bk);
    forget(c0 + 3, bl);
    return true;
}

} // namespace dp
