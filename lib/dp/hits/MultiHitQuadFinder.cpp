#include "dp/hits/MultiHitQuadFinder.h"

#include <algorithm>
#include <limits>

namespace dp {

namespace {

// Hit `index` out of a list of `count`: the later ones move up.
void forget(uint64_t* list, unsigned count, unsigned index) {
    for (unsigned k = index; k + 1 < count; ++k) list[k] = list[k + 1];
}

} // namespace

MultiHitQuadFinder::MultiHitQuadFinder(const vocabulary::DldWindow& window, QuadResult& result, unsigned channels,
                                       unsigned capacity)
    : window_(window),
      result_(result),
      channels_(std::max(channels, 4u)),
      capacity_(std::clamp(capacity, 1u, kMaxCapacity)),
      stride_(capacity_ <= kShortList ? kShortList : kMaxCapacity),
      counts_(channels_, 0),
      filled_((channels_ + 3) / 4, 0),
      hits_(static_cast<std::size_t>(channels_) * stride_, 0) {}

void MultiHitQuadFinder::set_depth(unsigned depth) { depth_ = std::min(depth, capacity_); }

bool MultiHitQuadFinder::take_best(uint32_t quad) {
    const unsigned depth = depth_;
    unsigned char* const counts = &counts_[static_cast<std::size_t>(quad) * 4];
    unsigned full[4];
    unsigned n[4];
    for (unsigned c = 0; c < 4; ++c) {
        full[c] = counts[c];
        n[c] = std::min(full[c], depth);
    }
    uint64_t* const h0 = &hits_[static_cast<std::size_t>(quad) * 4 * stride_];
    uint64_t* const h1 = h0 + stride_;
    uint64_t* const h2 = h1 + stride_;
    uint64_t* const h3 = h2 + stride_;
    // Every end gives up one hit; an end left without any is no longer
    // filled.
    const auto take = [&] {
        unsigned filled = 0;
        for (unsigned c = 0; c < 4; ++c) {
            counts[c] = static_cast<unsigned char>(full[c] - 1);
            filled |= static_cast<unsigned>(full[c] > 1) << c;
        }
        filled_[quad] = static_cast<unsigned char>(filled);
    };
    if ((n[0] | n[1] | n[2] | n[3]) == 1) {
        // One hit on each end, the common case: one combination.
        const uint64_t x_sum = h0[0] + h1[0];
        const uint64_t y_sum = h2[0] + h3[0];
        if (!all_in_window(window_, low32_difference(h0[0], h1[0]), low32_difference(h2[0], h3[0]),
                           low32_difference(x_sum, y_sum)) ||
            x_sum + y_sum == std::numeric_limits<uint64_t>::max())
            return false;
        uint64_t* const lists[4] = {h0, h1, h2, h3};
        for (unsigned c = 0; c < 4; ++c) {
            result_.t[c] = lists[c][0];
            // A list kept longer than a lowered depth keeps its other hits.
            forget(lists[c], full[c], 0);
        }
        take();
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

    // A candidate's total is below all ones, so a best total below all ones
    // means one was found.
    uint64_t best_total = std::numeric_limits<uint64_t>::max();
    unsigned bi = 0, bj = 0, by = 0;
    for (unsigned i = 0; i < n[0]; ++i) {
        for (unsigned j = 0; j < n[1]; ++j) {
            if (!dif1_in_window(window_, low32_difference(h0[i], h1[j]))) continue;
            const uint64_t x_sum = h0[i] + h1[j];
            for (unsigned y = 0; y < ys; ++y) {
                const uint64_t total = x_sum + y_sum[y];
                // Strictly smaller: of equal sums the earlier one stays.
                // Both tests taken, so that the choice needs no branch:
                // which combination passes follows the data.
                const bool better = (total < best_total) &
                                    sumdif_in_window(window_, low32_difference(x_sum, y_sum[y]));
                best_total = better ? total : best_total;
                bi = better ? i : bi;
                bj = better ? j : bj;
                by = better ? y : by;
            }
        }
    }
    if (best_total == std::numeric_limits<uint64_t>::max()) return false;

    const unsigned bk = y_k[by], bl = y_l[by];
    result_.t[0] = h0[bi];
    result_.t[1] = h1[bj];
    result_.t[2] = h2[bk];
    result_.t[3] = h3[bl];
    forget(h0, full[0], bi);
    forget(h1, full[1], bj);
    forget(h2, full[2], bk);
    forget(h3, full[3], bl);
    take();
    return true;
}

} // namespace dp
