#include "udps/Pipe.h"

namespace udps {

namespace {

float fill_ratio(uint64_t buffered, uint64_t capacity) {
    return static_cast<float>(buffered) / static_cast<float>(capacity);
}

bool above_almost_full(uint64_t buffered, uint64_t capacity) { return fill_ratio(buffered, capacity) > 0.9; }
bool below_full(uint64_t buffered, uint64_t capacity) { return fill_ratio(buffered, capacity) < 0.99; }
bool full(uint64_t buffered, uint64_t capacity) { return fill_ratio(buffered, capacity) > 0.99; }

// The first level in [0, capacity] for which `holds` is true; `holds` must
// be false up to some level and true from there on (the single-precision
// ratio grows with the level, if not strictly), and true at the capacity.
template <class Holds>
uint64_t first_level(uint64_t capacity, Holds holds) {
    uint64_t low = 0;
    uint64_t high = capacity;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

PipeCbf::PipeCbf(uint64_t requested_size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                 const zk_tdc_pipe_overflow_cb_t* overflow)
    : Pipe(requested_size) {
    report_fill_levels();
    if (fill_level) fill_level_ = *fill_level;
    if (overflow) overflow_ = *overflow;
    const uint64_t size = capacity();
    // The band's edges, found once with the very comparisons a level is
    // judged by, so that the band and the callbacks never disagree.
    band_low_ = first_level(size, [&](uint64_t level) { return above_almost_full(level, size); });
    const uint64_t not_below_full = first_level(size, [&](uint64_t level) { return !below_full(level, size); });
    band_high_ = not_below_full == 0 ? 0 : not_below_full - 1;
}

uint64_t PipeCbf::last_level_in_band(const WriteLevels& w) const {
    if (band_low_ > band_high_) return 0;
    if (w.taken == 0) return w.buffered >= band_low_ && w.buffered <= band_high_ ? w.buffered : 0;
    // The reader may have taken bytes meanwhile: the levels are counted
    // back from the one seen after the write.
    const uint64_t before = w.buffered >= w.taken ? w.buffered - w.taken : 0;
    const uint64_t top = w.buffered < band_high_ ? w.buffered : band_high_;
    if (top < before + w.step) return 0;
    const uint64_t level = before + (top - before) / w.step * w.step;
    return level >= band_low_ ? level : 0;
}

void PipeCbf::after_write(const WriteLevels& w) {
    const uint64_t size = capacity();
    if (fill_level_.callback) {
        if (const uint64_t level = last_level_in_band(w)) fill_level_.callback(fill_level_.priv, level, size);
    }
    if (overflow_.callback && full(w.buffered, size)) overflow_.callback(overflow_.priv);
}

} // namespace udps
