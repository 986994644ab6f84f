/*
 * Checks a finder that keeps a short list of recent hits per channel and, after each hit, looks
 * for the combination of one hit from each of a quad's four channels that passes the windows with
 * the smallest sum. The main test runs whole hit streams through the finder and a plain reference
 * side by side, comparing outcome, chosen times and lists. The other tests pin single rules with
 * times worked out by hand. Chosen hits leave their lists, so one result shapes the next ones, and
 * a stream comparison stops at its first mismatch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dp/hits/MultiHitQuadFinder.h"

using dp::MultiHitQuadFinder;
using dp::QuadResult;

namespace {

struct Finder {
    explicit Finder(unsigned depth, unsigned channels = 1024, unsigned capacity = 5)
        : finder(vocabulary::DldWindow{}, result, channels, capacity) {
        finder.set_depth(depth);
    }

    // Copies a channel's list in the finder's own order, index 0 being the newest hit.
    std::vector<uint64_t> list(uint32_t channel) const {
        std::vector<uint64_t> hits;
        for (unsigned i = 0; i < finder.hit_count(channel); ++i) hits.push_back(finder.hit(channel, i));
        return hits;
    }

    // Has to come before the finder, which is built with a reference to it.
    QuadResult result;
    MultiHitQuadFinder finder;
};

// The finder as its rules read, done the plain way: lists as vectors, every
// combination tried in nesting order, nothing kept between two hits.
class ReferenceFinder {
public:
    // Sixteen lists cover channels 0 to 15 and quads 0 to 3. add() does not check its arguments
    // against that, so a caller must stay within it.
    ReferenceFinder(const vocabulary::DldWindow& window, unsigned depth)
        : window_(window), depth_(depth), lists_(16) {}

    bool add(uint32_t channel, uint32_t quad, uint64_t time, uint64_t t[4]) {
        std::vector<uint64_t>& list = lists_[channel];
        // The oldest hit is at the back. The unsigned difference stays right when times wrap past
        // 64 bits, while a hit earlier than the oldest gives a huge difference and does not
        // lengthen the list: 990 after 1000 counts as 2^64 - 10.
        const bool grows = list.empty() || (time - list.back() < 2000 && list.size() < depth_);
        list.insert(list.begin(), time);
        // The new hit has already been inserted, so the list keeps its length and loses its oldest
        // hit. The depth is fixed here; shortening a list after a lowered depth is not modelled.
        if (!grows) list.pop_back();

        // The lists searched are those of `quad`, which need not contain the channel that just got
        // the hit.
        const std::vector<uint64_t>* h = &lists_[4 * quad];
        bool found = false;
        // Together with the strict comparison below, this start value means that a total of all
        // ones is not chosen.
        uint64_t best = ~uint64_t{0};
        size_t pick[4] = {};
        // An empty list among the four keeps the innermost body from running, so nothing is found.
        // The order of nesting also settles ties: of equal totals the first one met stays, with
        // the index of the first end changing slowest.
        for (size_t i = 0; i < h[0].size(); ++i)
            for (size_t j = 0; j < h[1].size(); ++j)
                for (size_t k = 0; k < h[2].size(); ++k)
                    for (size_t l = 0; l < h[3].size(); ++l) {
                        const uint64_t x_sum = h[0][i] + h[1][j];
                        const uint64_t y_sum = h[2][k] + h[3][l];
                        const auto dif = [](uint64_t a, uint64_t b) {
                            // Differences are cut to 32 bits and then read as signed, so times
                            // 2^32 apart count as equal here.
                            return static_cast<int32_t>(static_cast<uint32_t>(a - b));
                        };
                        const int32_t x = dif(h[0][i], h[1][j]);
                        const int32_t y = dif(h[2][k], h[3][l]);
                        const int32_t sum_dif = dif(x_sum, y_sum);
                        // Lower limits are included and upper ones excluded. The total wraps at 64
                        // bits before it is compared.
                        if (window_.time_dif1_min <= x && x < window_.time_dif1_max && window_.time_dif2_min <= y &&
                            y < window_.time_dif2_max && window_.sum_dif_min <= sum_dif &&
                            sum_dif < window_.sum_dif_max && x_sum + y_sum < best) {
                            best = x_sum + y_sum;
                            found = true;
                            pick[0] = i, pick[1] = j, pick[2] = k, pick[3] = l;
                        }
                    }
        if (!found) return false;
        for (unsigned c = 0; c < 4; ++c) {
            std::vector<uint64_t>& chosen = lists_[4 * quad + c];
            t[c] = chosen[pick[c]];
            // The time is copied out first. Each end has a list of its own, so erasing here does
            // not shift the picks still to come.
            chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(pick[c]));
        }
        return true;
    }

    const std::vector<uint64_t>& list(uint32_t channel) const { return lists_[channel]; }

private:
    vocabulary::DldWindow window_;
    unsigned depth_;
    std::vector<std::vector<uint64_t>> lists_;
};

struct Hit {
    uint32_t channel;
    // The quad to search after this hit, not necessarily channel / 4.
    uint32_t quad;
    uint64_t time;
};

// Particles on channels 0 to 7 (quads 0 and 1): each hits the four ends of
// a quad within `spread` ticks of `base` + its start, a few ends missing or
// hit twice, in shuffled order, every so often a hit of the other quad's
// channels searched in this quad.
std::vector<Hit> particle_hits(uint32_t seed, uint64_t base, uint64_t gap, uint64_t spread, size_t particles) {
    // A fixed seed repeats the same stream on every run with one standard library; std::shuffle
    // may order hits differently in another.
    std::mt19937 rng(seed);
    std::vector<Hit> hits;
    uint64_t start = base;
    for (size_t n = 0; n < particles; ++n) {
        // Both `gap` and `spread` serve as divisors and must not be 0. A gap smaller than the
        // spread, such as 40 against 300, makes neighbouring particles overlap in time.
        start += rng() % gap;
        const auto quad = static_cast<uint32_t>(rng() % 2);
        std::vector<Hit> some;
        for (uint32_t c = 0; c < 4; ++c) {
            // An end is missing in 1 of 8 cases, doubled in 7 of 64 and hit once in the remaining
            // 49 of 64.
            const unsigned copies = rng() % 8 == 0 ? 0 : rng() % 8 == 0 ? 2 : 1;
            for (unsigned k = 0; k < copies; ++k) some.push_back({4 * quad + c, quad, start + rng() % spread});
        }
        if (rng() % 5 == 0) {
            // For quad 0 this picks one of channels 4 to 7, and for quad 1 one of 0 to 3.
            const auto other = static_cast<uint32_t>(4 * (1 - quad) + rng() % 4);
            some.push_back({other, quad, start + rng() % spread});
        }
        std::shuffle(some.begin(), some.end(), rng);
        hits.insert(hits.end(), some.begin(), some.end());
    }
    return hits;
}

TEST(MultiHitQuadFinder, finds_what_its_rules_find_hit_by_hit) {
    vocabulary::DldWindow narrow;
    narrow.time_dif1_min = -40;
    narrow.time_dif1_max = 40;
    narrow.time_dif2_min = -30;
    narrow.time_dif2_max = 50;
    narrow.sum_dif_min = -20;
    narrow.sum_dif_max = 20;
    // Four of these add up to 2^64, which wraps to 0. In the last case three of them and kQuarter
    // - 1 make exactly all ones and no event; kQuarter - 3 then gives a total two lower, which is
    // found.
    constexpr uint64_t kQuarter = uint64_t{1} << 62;
    // Equal sums everywhere: every hit at one of two times.
    const auto ties = [] {
        std::vector<Hit> hits;
        // Integer division gives the uneven pattern: n = 2 yields 14 / 3 = 4, even, so 1000, and n
        // = 3 yields 7, odd, so 1002.
        for (uint32_t n = 0; n < 400; ++n) hits.push_back({n % 4, 0, 1000 + 2 * ((n * 7 / 3) % 2)});
        return hits;
    };
    const struct {
        const char* name;
        vocabulary::DldWindow window;
        std::vector<Hit> hits;
    } cases[] = {
        {"particles close together, lists at depth", vocabulary::DldWindow{}, particle_hits(1, 1000, 40, 300, 600)},
        {"particles far apart, lists emptied and refilled", vocabulary::DldWindow{},
         particle_hits(2, 5000, 5000, 300, 600)},
        {"some hits out of the narrow windows", narrow, particle_hits(3, 0, 200, 60, 800)},
        {"lists past the 2000-tick span", narrow, particle_hits(4, 0, 900, 60, 800)},
        {"times wrapping the low 32 bits", vocabulary::DldWindow{}, particle_hits(5, 0xFFFFF000u, 100, 300, 600)},
        {"times wrapping 64 bits", narrow, particle_hits(6, ~uint64_t{0} - 20000, 100, 60, 600)},
        {"ties of equal sums", vocabulary::DldWindow{}, ties()},
        // Only a total below all ones is a candidate.
        {"a total of all ones",
         vocabulary::DldWindow{},
         {{0, 0, kQuarter}, {1, 0, kQuarter}, {2, 0, kQuarter}, {3, 0, kQuarter - 1}, {3, 0, kQuarter - 3}}},
    };
    // The processing loops' capacity at every depth they allow, and a larger
    // capacity with lists shorter and longer than theirs.
    const struct {
        unsigned capacity;
        unsigned depth;
    } sizes[] = {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {10, 1}, {10, 5}, {10, 7}};
    for (const auto& c : cases) {
        for (const auto& size : sizes) {
            const unsigned depth = size.depth;
            SCOPED_TRACE(std::string(c.name) + ", capacity " + std::to_string(size.capacity) + ", depth " +
                         std::to_string(depth));
            QuadResult result;
            // Eight channels hold quads 0 and 1, the ones the streams use. A new finder and a new
            // reference for each size start from empty lists.
            MultiHitQuadFinder finder(c.window, result, 8, size.capacity);
            finder.set_depth(depth);
            ReferenceFinder reference(c.window, depth);
            size_t events = 0;
            for (size_t n = 0; n < c.hits.size(); ++n) {
                const Hit& h = c.hits[n];
                uint64_t t[4] = {};
                const bool expected = reference.add(h.channel, h.quad, h.time, t);
                ASSERT_EQ(finder.add(h.channel, h.quad, h.time), expected) << "hit " << n;
                if (expected) {
                    ++events;
                    for (unsigned k = 0; k < 4; ++k) ASSERT_EQ(result.t[k], t[k]) << "hit " << n << " end " << k;
                }
                // Comparing the lists after each hit shows a wrongly kept or dropped hit at once,
                // not only when it later spoils an event.
                for (uint32_t ch = 0; ch < 8; ++ch) {
                    std::vector<uint64_t> kept;
                    for (unsigned i = 0; i < finder.hit_count(ch); ++i) kept.push_back(finder.hit(ch, i));
                    ASSERT_EQ(kept, reference.list(ch)) << "hit " << n << " channel " << ch;
                }
            }
            // Guards against a stream in which both sides merely agree on finding nothing.
            EXPECT_GT(events, 0u);
        }
    }
}

TEST(MultiHitQuadFinder, with_depth_1_each_channel_keeps_only_its_newest_hit) {
    Finder f(1);
    EXPECT_FALSE(f.finder.add(0, 0, 100));
    EXPECT_FALSE(f.finder.add(0, 0, 150));
    EXPECT_EQ(f.list(0), std::vector<uint64_t>{150});
    EXPECT_FALSE(f.finder.add(1, 0, 140));
    EXPECT_FALSE(f.finder.add(2, 0, 145));
    // Picks 150, not 100: dif1 is 150 - 140 = 10, and both sums are 290.
    ASSERT_TRUE(f.finder.add(3, 0, 145));
    EXPECT_EQ(f.result.t[0], 150u);
    EXPECT_EQ(f.result.t[1], 140u);
    EXPECT_EQ(f.result.t[2], 145u);
    EXPECT_EQ(f.result.t[3], 145u);
    // The chosen hits are used up.
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(f.finder.hit_count(ch), 0u);
}

TEST(MultiHitQuadFinder, a_list_grows_only_within_2000_ticks_of_its_oldest_hit) {
    const struct {
        const char* name;
        std::vector<uint64_t> hits;
        std::vector<uint64_t> list;
    } cases[] = {
        {"close hits collect up to the depth", {0, 10, 20, 30}, {30, 20, 10}},
        {"1999 after the oldest lengthens", {0, 1999}, {1999, 0}},
        {"2000 after the oldest replaces it", {0, 2000}, {2000}},
        {"a late hit keeps the length and drops the oldest", {0, 1000, 2500}, {2500, 1000}},
    };
    for (const auto& c : cases) {
        Finder f(3);
        // Hits on channel 0 alone cannot make an event, so the list changes by the growth rule
        // only. In the last case 2500 - 0 is past the span, so the list stays at two hits and 0
        // goes.
        for (uint64_t t : c.hits) f.finder.add(0, 0, t);
        EXPECT_EQ(f.list(0), c.list) << c.name;
    }
}

TEST(MultiHitQuadFinder, the_passing_combination_with_the_smallest_sum_wins) {
    Finder f(3);
    // Lists hold the newest hit first: x1 and x2 1010, 1000; y2 1030, 1020.
    f.finder.add(3, 0, 1020);
    f.finder.add(3, 0, 1030);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        f.finder.add(ch, 0, 1000);
        f.finder.add(ch, 0, 1010);
    }
    // The smallest total is 1000 + 1000 + 1000 + 1020 = 4020; the newest hits would give 4050.
    ASSERT_TRUE(f.finder.add(2, 0, 1000));
    EXPECT_EQ(f.result.t[0], 1000u);
    EXPECT_EQ(f.result.t[1], 1000u);
    EXPECT_EQ(f.result.t[2], 1000u);
    EXPECT_EQ(f.result.t[3], 1020u);
    // The chosen hits left their lists; the others stay.
    EXPECT_EQ(f.list(0), std::vector<uint64_t>{1010});
    EXPECT_EQ(f.list(2), std::vector<uint64_t>{});
    EXPECT_EQ(f.list(3), std::vector<uint64_t>{1030});
}

TEST(MultiHitQuadFinder, hits_outside_the_windows_make_no_event) {
    vocabulary::DldWindow window;
    window.sum_dif_min = -10;
    window.sum_dif_max = 10;
    QuadResult result;
    MultiHitQuadFinder finder(window, result, 8, 5);
    finder.set_depth(2);
    finder.add(4, 1, 1000);
    finder.add(5, 1, 1000);
    finder.add(6, 1, 1000);
    EXPECT_FALSE(finder.add(7, 1, 1100)); // sum difference -100
    // The sum difference is now 2000 - 2005 = -5, inside -10 to 10.
    EXPECT_TRUE(finder.add(7, 1, 1005));  // the newer hit passes
    EXPECT_EQ(result.t[3], 1005u);
}

TEST(MultiHitQuadFinder, of_equal_sums_the_earlier_combination_stays) {
    // x1 and x2 both hold 1002, 1000. The x sum 2000 of (1, 1) misses the
    // sum-difference window; (0, 1) and (1, 0) both sum to 2002.
    vocabulary::DldWindow window;
    window.sum_dif_min = 1;
    window.sum_dif_max = 10;
    QuadResult result;
    MultiHitQuadFinder finder(window, result, 4, 5);
    finder.set_depth(2);
    finder.add(2, 0, 1000);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        finder.add(ch, 0, 1000);
        finder.add(ch, 0, 1002);
    }
    // The y sum is 2000, so an x sum of 2000 gives a difference of 0, below the minimum 1. An x
    // sum of 2002 gives 2 and passes; 2004 passes too but has the larger total. Index pair (0, 1)
    // is met before (1, 0), hence 1002 and 1000.
    ASSERT_TRUE(finder.add(3, 0, 1000));
    EXPECT_EQ(result.t[0], 1002u);
    EXPECT_EQ(result.t[1], 1000u);
}

TEST(MultiHitQuadFinder, depth_0_finds_nothing) {
    // The same four hits would make an event at depth 1, so a depth of 0 is not raised as a
    // capacity of 0 is.
    Finder f(0);
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_FALSE(f.finder.add(ch, 0, 1000));
}

TEST(MultiHitQuadFinder, channels_and_quads_beyond_the_finder_are_dropped) {
    Finder f(1, 1024);
    EXPECT_FALSE(f.finder.add(1024, 0, 1000));
    EXPECT_FALSE(f.finder.add(0xFFFFFFFFu, 0, 1000));
    EXPECT_FALSE(f.finder.add(0, 256, 1000));         // quad 256 would be channels 1024 to 1027
    EXPECT_FALSE(f.finder.add(0, 0x40000000u, 1000)); // 4 * quad overflows 32 bits
    // The two hits with a bad quad named a valid channel, yet were not stored either.
    EXPECT_EQ(f.finder.hit_count(0), 0u);
    // 1024 channels make quads 0 to 255; channels 1020 to 1023 are the last of them.
    for (uint32_t ch = 1020; ch < 1023; ++ch) f.finder.add(ch, 255, 1000);
    EXPECT_TRUE(f.finder.add(1023, 255, 1000));
}

TEST(MultiHitQuadFinder, sizes_are_held_to_their_limits) {
    QuadResult result;
    // Asked for no channels and no capacity, the finder still serves one quad with one hit per
    // channel.
    MultiHitQuadFinder small(vocabulary::DldWindow{}, result, 0, 0);
    small.set_depth(5);
    EXPECT_EQ(small.depth(), 1u);
    for (uint32_t ch = 0; ch < 3; ++ch) small.add(ch, 0, 1000);
    EXPECT_TRUE(small.add(3, 0, 1000));
    EXPECT_FALSE(small.add(4, 1, 1000));

    MultiHitQuadFinder large(vocabulary::DldWindow{}, result, 8, 50);
    large.set_depth(50);
    EXPECT_EQ(large.depth(), MultiHitQuadFinder::kMaxCapacity);
}

TEST(MultiHitQuadFinder, a_smaller_depth_shortens_the_lists_at_their_next_hit) {
    Finder f(5);
    for (uint64_t t : {0, 10, 20, 30}) f.finder.add(0, 0, t);
    f.finder.set_depth(2);
    // The list held 30, 20, 10, 0. One hit cuts it straight to the new depth instead of dropping a
    // single entry.
    f.finder.add(0, 0, 40);
    EXPECT_EQ(f.list(0), (std::vector<uint64_t>{40, 30}));
}

TEST(MultiHitQuadFinder, a_chosen_hit_leaves_a_list_longer_than_a_lowered_depth_by_one) {
    Finder f(3);
    for (uint32_t ch = 0; ch < 3; ++ch)
        for (uint64_t t : {1000, 1010, 1020}) f.finder.add(ch, 0, t);
    // From here the search looks at the newest hit of each list only. At depth 3 the three hits at
    // 1000 would win with a total of 4020 against 4080. The event removes one hit per list and
    // does not trim the rest.
    f.finder.set_depth(1);
    ASSERT_TRUE(f.finder.add(3, 0, 1020));
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(f.result.t[k], 1020u);
    for (uint32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(f.list(ch), (std::vector<uint64_t>{1010, 1000})) << ch;
    EXPECT_EQ(f.list(3), std::vector<uint64_t>{});
}

} // namespace
