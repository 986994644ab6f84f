// Raw hits of a 2D delay line (SD format -1): TDC words on channels 0 to 3,
// the two ends of both lines, assembled into quads and binned into one x-y
// image by data processing one, zero or 2.

#include <string>
#include <vector>

#include "data_path_cases.h"

namespace data_path {

namespace {

constexpr uint32_t kQuadSide = 1024;
constexpr size_t kQuadCells = size_t{kQuadSide} * kQuadSide;
// The time every quad's hits are placed around.
constexpr int32_t kBase = 1000;

// Hits on all four line ends of one particle at (x, y), x and y of the same
// parity: x = t0 - t1, y = t2 - t3 and equal sums t0 + t1 = t2 + t3, as the
// two ends of both lines see one hit.
uint32_t quad_word(uint32_t channel, int32_t x, int32_t y, int32_t base) {
    const int32_t times[4] = {base + x, base, base + (x + y) / 2, base + (x - y) / 2};
    return (channel << 28) | static_cast<uint32_t>(times[channel]);
}

// A position inside the image, y of x's parity.
void quad_position(uint32_t r, int32_t& x, int32_t& y) {
    x = static_cast<int32_t>(r & (kQuadSide - 1));
    y = static_cast<int32_t>((((r >> 10) & (kQuadSide - 1)) & ~1u) | (r & 1u));
}

// Whole quads only: a quad cut off at the end of a measurement would stay in
// the library's assemblers and meet the next measurement's hits.
size_t quad_word_count() { return data_words() / 4 * 4; }

// One particle after the other, hits in channel order.
const WordSet<uint32_t>& quad_words() {
    return held_word_set<uint32_t>("quads", quad_word_count(),
                                   [x = int32_t{0}, y = int32_t{0}](std::mt19937& rng, size_t i) mutable {
                                       const uint32_t channel = i % 4;
                                       if (channel == 0) quad_position(rng(), x, y);
                                       return quad_word(channel, x, y, kBase);
                                   });
}

// Quads for the multi-hit finder: every fourth event is a pair of particles
// whose hits interleave (x1 of the first, x1 of the second, x2 of the first,
// ...). The second comes 100 ticks later at (x ^ 64, y ^ 64), so that each of
// its times lies 36 to 164 ticks after the first's on the same line end:
// both stay in the finder's lists, the first particle's quad is the one with
// the smallest time sum, and both quads are found. The lists are thus empty
// at the end of a measurement: the library's finder keeps them from one
// measurement to the next, the bare loop starts each pass empty, and hits
// left over would make the two differ.
class MultiHitQuads {
public:
    explicit MultiHitQuads(size_t count) : count_(count) {}

    uint32_t operator()(std::mt19937& rng, size_t i) {
        if (next_ == queued_) refill(rng(), i);
        return words_[next_++];
    }

private:
    static constexpr int32_t kSecondAfter = 100;
    static constexpr int32_t kSecondMoved = 64;

    void refill(uint32_t r, size_t i) {
        int32_t x = 0, y = 0;
        quad_position(r, x, y);
        next_ = 0;
        if ((r >> 20) % 4 != 0 || i + 8 > count_) {
            for (uint32_t c = 0; c < 4; ++c) words_[c] = quad_word(c, x, y, kBase);
            queued_ = 4;
            return;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            words_[2 * c] = quad_word(c, x, y, kBase);
            words_[2 * c + 1] = quad_word(c, x ^ kSecondMoved, y ^ kSecondMoved, kBase + kSecondAfter);
        }
        queued_ = 8;
    }

    size_t count_;
    uint32_t words_[8] = {};
    size_t next_ = 0;
    size_t queued_ = 0;
};

const WordSet<uint32_t>& multi_hit_quad_words() {
    return held_word_set<uint32_t>("multi-hit quads", quad_word_count(), MultiHitQuads(quad_word_count()));
}

// A delay-line device on raw hits with the given processing (0: the
// default, no dpType line) and multi-hit depth (0: single hit).
std::string quad_ini(int dp_type, int multi_hit_depth) {
    std::string ini = "[device]\ndev_count=1\ndet_type=2DDLD\n[control]\nSimulation=1\n";
    if (dp_type != 0) ini += "dpType=" + std::to_string(dp_type) + "\n";
    return ini + "[DLD]\nSD_Format=-1\nMultiHitDepth=" + std::to_string(multi_hit_depth) + "\n";
}
const std::string kQuadIniDp1 =
    "[device]\ndev_count=1\ndev_class=2\ndet_type=2DDLD\n[control]\nSimulation=1\n"
    "dpType=1\n[DLD]\nSD_Format=-1\nMultiHitDepth=0\n";
constexpr int kMultiHitDepth = 4;

// The default window of the delay line (window entry 0): x and y
// differences in [-4096, 4095), the time-sum difference in [-256, 255). The
// older loops add the negative of the difference minimum to the positions,
// where the image starts.
constexpr int32_t kDifMin = -4096;
constexpr int32_t kDifMax = 4095;
constexpr int32_t kSumDifMin = -256;
constexpr int32_t kSumDifMax = 255;
constexpr uint32_t kPositionOffset = 4096;

bool within(int32_t v, int32_t min, int32_t max) { return min <= v && v < max; }
// 32-bit differences of 64-bit times, as the assemblers take them.
int32_t dif32(uint64_t a, uint64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a - b)); }

bool quad_in_window(const uint64_t t[4]) {
    return within(dif32(t[0], t[1]), kDifMin, kDifMax) && within(dif32(t[2], t[3]), kDifMin, kDifMax) &&
           within(dif32(t[0] + t[1], t[2] + t[3]), kSumDifMin, kSumDifMax);
}

// One quad as the older loops deliver it: positions carry the window
// offset (an event whose position would be negative is dropped), and the
// image starts at that offset.
void bin_quad(const uint64_t t[4], std::vector<uint32_t>& cells) {
    const int64_t x = int64_t{dif32(t[0], t[1])} - kDifMin;
    const int64_t y = int64_t{dif32(t[2], t[3])} - kDifMin;
    if (x < 0 || y < 0) return;
    const uint64_t column = static_cast<uint64_t>(x) - kPositionOffset;
    const uint64_t row = static_cast<uint64_t>(y) - kPositionOffset;
    if (column < kQuadSide && row < kQuadSide) ++cells[row * kQuadSide + column];
}

// Single hit: the newest hit of each line end; a quad is tested once all
// four are there and stays complete until it passes, each new hit making it
// test again. Channels 0 to 3 are x1, x2, y1 and y2; a channel that no
// position key names lands on x2. The words carry no start counter, so the
// tags of all hits agree.
void bare_quads(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    uint64_t t[4] = {0, 0, 0, 0};
    unsigned complete = 0;
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        const uint32_t channel = w >> 28;
        const uint32_t position = channel < 4 ? channel : 1;
        t[position] = w & kTdcTimeMask;
        complete |= 1u << position;
        if (complete == 0xF && quad_in_window(t)) {
            complete = 0;
            bin_quad(t, cells);
        }
    }
}

// The multi-hit finder of one quad: per line end up to `depth` hits, newest
// first. A hit lengthens its list while it follows the oldest kept hit
// within 2000 ticks; else the oldest drops out. After every hit the finder
// looks for the combination of one hit per line end inside the window with
// the smallest time sum (the first of equal ones), and takes its hits out.
class MultiHitFinder {
public:
    explicit MultiHitFinder(unsigned depth) : depth_(depth) {}

    // True when the hit completed a quad into `t`.
    bool add(unsigned channel, uint64_t time, uint64_t t[4]) {
        Hits& h = hits_[channel];
        if (h.count < 1)
            h.count = 1;
        else if (time - h.time[h.count - 1] < kFollowWithin && h.count < depth_)
            ++h.count;
        for (unsigned k = h.count - 1; k > 0; --k) h.time[k] = h.time[k - 1];
        h.time[0] = time;
        return take_best(t);
    }

private:
    static constexpr uint64_t kFollowWithin = 2000;
    static constexpr unsigned kMaxDepth = 5;

    struct Hits {
        uint64_t time[kMaxDepth] = {};
        unsigned count = 0;

        void remove(unsigned k) {
            for (; k + 1 < count; ++k) time[k] = time[k + 1];
            --count;
        }
    };

    bool take_best(uint64_t t[4]) {
        const Hits* h = hits_;
        // An empty list leaves nothing to combine; a single hit on every
        // line end (the common case) leaves one combination.
        if (h[0].count == 0 || h[1].count == 0 || h[2].count == 0 || h[3].count == 0) return false;
        unsigned pick[4] = {0, 0, 0, 0};
        if ((h[0].count | h[1].count | h[2].count | h[3].count) == 1) {
            const uint64_t time[4] = {h[0].time[0], h[1].time[0], h[2].time[0], h[3].time[0]};
            if (!quad_in_window(time)) return false;
        } else if (!search(pick)) {
            return false;
        }
        for (unsigned c = 0; c < 4; ++c) {
            t[c] = hits_[c].time[pick[c]];
            hits_[c].remove(pick[c]);
        }
        return true;
    }

    bool search(unsigned pick[4]) const {
        const Hits* h = hits_;
        bool found = false;
        uint64_t best = ~uint64_t{0};
        for (unsigned i = 0; i < h[0].count; ++i) {
            for (unsigned j = 0; j < h[1].count; ++j) {
                const uint64_t x_sum = h[0].time[i] + h[1].time[j];
                if (!within(dif32(h[0].time[i], h[1].time[j]), kDifMin, kDifMax)) continue;
                for (unsigned k = 0; k < h[2].count; ++k) {
                    for (unsigned l = 0; l < h[3].count; ++l) {
                        const uint64_t y_sum = h[2].time[k] + h[3].time[l];
                        const uint64_t total = x_sum + y_sum;
                        if (!within(dif32(h[2].time[k], h[3].time[l]), kDifMin, kDifMax) ||
                            !within(dif32(x_sum, y_sum), kSumDifMin, kSumDifMax) || total >= best)
                            continue;
                        found = true;
                        best = total;
                        pick[0] = i;
                        pick[1] = j;
                        pick[2] = k;
                        pick[3] = l;
                    }
                }
            }
        }
        return found;
    }

    unsigned depth_;
    Hits hits_[4];
};

void bare_multi_hit_quads(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    MultiHitFinder finder(kMultiHitDepth);
    uint64_t t[4];
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        // Hits of other channels would wait in lists that no search of
        // this quad reads.
        const uint32_t channel = w >> 28;
        if (channel < 4 && finder.add(channel, w & kTdcTimeMask, t)) bin_quad(t, cells);
    }
}

// Data processing one's floor: the newest hit of each line end, a quad once
// all four are there.
void bare_quad_image_processing_one(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    uint32_t last[4] = {0, 0, 0, 0};
    unsigned seen = 0;
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        const uint32_t channel = (w >> 28) & 3;
        last[channel] = w & kTdcTimeMask;
        seen |= 1u << channel;
        if (seen != 0xF) continue;
        seen = 0;
        const uint32_t x = last[0] - last[1];
        const uint32_t y = last[2] - last[3];
        if (x < kQuadSide && y < kQuadSide) ++cells[y * kQuadSide + x];
    }
}

int open_quad_image(int handle) { return open_xy_image(handle, kPositionOffset, kQuadSide); }

} // namespace

void delay_line_xy_image_processing_one(benchmark::State& state) {
    image_case(state, quad_words(), kQuadIniDp1, kQuadCells, open_quad_image, bare_quad_image_processing_one);
}

void quads_xy_image(benchmark::State& state) {
    image_case(state, quad_words(), quad_ini(0, 0), kQuadCells, open_quad_image, bare_quads);
}

void quads_xy_image_processing_two(benchmark::State& state) {
    image_case(state, quad_words(), quad_ini(2, 0), kQuadCells, open_quad_image, bare_quads);
}

void multi_hit_quads_xy_image(benchmark::State& state) {
    image_case(state, multi_hit_quad_words(), quad_ini(0, kMultiHitDepth), kQuadCells, open_quad_image,
               bare_multi_hit_quads);
}

void multi_hit_quads_xy_image_processing_two(benchmark::State& state) {
    image_case(state, multi_hit_quad_words(), quad_ini(2, kMultiHitDepth), kQuadCells, open_quad_image,
               bare_multi_hit_quads);
}

} // namespace data_path
