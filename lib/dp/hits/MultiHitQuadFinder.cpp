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
      hits_(static_cast<std::size_t>(channels_) * capacity_, 0),
      x_sum_(capacity_ * capacity_, 0),
      x_dif_(capacity_ * capacity_, 0),
      y_sum_(capacity_ * capacity_, 0),
      y_dif_(capacity_ * capacity_, 0) {}

void MultiHitQuadFinder::set_depth(unsigned depth) { depth_ = std::min(depth, capacity_); }

unsigned MultiHitQuadFinder::usable(uint32_t channel) const { return std::min(counts_[channel], depth_); }

void MultiHitQuadFinder::remember(uint32_t channel, uint64_t time) {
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
}

void MultiHitQuadFinder::forget(uint32_t channel, unsigned index) {
    unsigned& count = counts_[channel];
    uint64_t* list = &hits_[static_cast<std::size_t>(channel) * capacity_];
    for (unsigned k = index; k + 1 < count; ++k) list[k] = list[k + 1];
    --count;
}

bool MultiHitQuadFinder::add(uint32_t channel, uint32_t quad, uint64_t time) {
    const uint64_t first = static_cast<uint64_t>(quad) * 4;
    if (depth_ == 0 || channel >= channels_ || first + 3 >= channels_) return false;
    remember(channel, time);

    const auto c0 = static_cast<uint32_t>(first);
    const uint64_t* h0 = &hits_[static_cast<std::size_t>(c0) * capacity_];
    const uint64_t* h1 = h0 + capacity_;
    const uint64_t* h2 = h1 + capacity_;
    const uint64_t* h3 = h2 + capacity_;
    for (unsigned i = 0; i < depth_; ++i) {
        for (unsigned j = 0; j < depth_; ++j) {
            const unsigned at = i * capacity_ + j;
            x_sum_[at] = h0[i] + h1[j];
            x_dif_[at] = low32_difference(h0[i], h1[j]);
            y_sum_[at] = h2[i] + h3[j];
            y_dif_[at] = low32_difference(h2[i], h3[j]);
        }
    }

    const unsigned n0 = usable(c0), n1 = usable(c0 + 1), n2 = usable(c0 + 2), n3 = usable(c0 + 3);
    uint64_t best_total = std::numeric_limits<uint64_t>::max();
    bool found = false;
    unsigned bi = 0, bj = 0, bk = 0, bl = 0;
    for (unsigned i = 0; i < n0; ++i) {
        for (unsigned j = 0; j < n1; ++j) {
            const unsigned x = i * capacity_ + j;
            if (!dif1_in_window(window_, x_dif_[x])) continue;
            for (unsigned k = 0; k < n2; ++k) {
                for (unsigned l = 0; l < n3; ++l) {
                    const unsigned y = k * capacity_ + l;
                    const uint64_t total = x_sum_[x] + y_sum_[y];
                    // Strictly smaller: of equal sums the earlier one stays.
                    if (total < best_total && dif2_in_window(window_, y_dif_[y]) &&
                        sumdif_in_window(window_, low32_difference(x_sum_[x], y_sum_[y]))) {
                        best_total = total;
                        bi = i, bj = j, bk = k, bl = l;
                        found = true;
                    }
                }
            }
        }
    }
    if (!found) return false;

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
