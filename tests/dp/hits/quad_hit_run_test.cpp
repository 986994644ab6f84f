// A run of hits through QuadHitRun must find what QuadHitAssembler::add
// finds for the same hits with a tag of 0, and leave the assembler and its
// result as add() would: hits after the run, with tags, then see the same
// ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dp/hits/HitTestSupport.h"
#include "dp/hits/QuadHitAssembler.h"
#include "dp/hits/QuadHitRun.h"

using dp::QuadHitAssembler;
using dp::QuadHitRun;
using dp::QuadResult;

namespace {

// The quad channels of dld_with_roles, with windows some quads miss.
dp::DelayLineSettings dld_with_windows(uint64_t tolerance) {
    dp::DelayLineSettings dld = hit_test::dld_with_roles(tolerance);
    dld.windows[0].time_dif1_min = -300;
    dld.windows[0].time_dif1_max = 300;
    dld.windows[0].sum_dif_min = -100;
    dld.windows[0].sum_dif_max = 100;
    return dld;
}

struct Hit {
    uint32_t channel;
    uint64_t time;
    uint64_t tag = 0;
};

struct Quad {
    explicit Quad(uint64_t tolerance)
        : dld(dld_with_windows(tolerance)),
          table(hit_test::tot_table()),
          assembler(5, dld.channel_roles, *table, dld, result) {}

    dp::DelayLineSettings dld;
    std::unique_ptr<vocabulary::TotCorrectionTable> table;
    QuadResult result;
    QuadHitAssembler assembler;
};

void expect_same_result(const QuadResult& a, const QuadResult& b) {
    for (unsigned q = 0; q < 4; ++q) EXPECT_EQ(a.t[q], b.t[q]) << "t[" << q << "]";
    EXPECT_EQ(a.dif1, b.dif1);
    EXPECT_EQ(a.dif2, b.dif2);
    EXPECT_EQ(a.sumdif, b.sumdif);
}

struct Case {
    const char* name;
    uint64_t tolerance;
    // Through add() on both, before the run.
    std::vector<Hit> before;
    // Through the run on one, add() with a tag of 0 on the other; the run
    // writes back after every `keep_every` hits and at the end.
    std::vector<Hit> run;
    size_t keep_every;
    // Through add() on both, after the run.
    std::vector<Hit> after;
};

const Case kCases[] = {
    {"quads one after the other, one outside the window",
     0,
     {},
     {{10, 1100},
      {11, 1000},
      {12, 1050},
      {13, 1050},
      {13, 1000},
      {12, 1020},
      {11, 2000},
      {10, 2200},
      {10, 3000},
      {11, 3000},
      {12, 3000},
      {13, 3500},
      {13, 3010}},
     100,
     {{10, 4000, 3}, {11, 4000, 3}, {12, 4000, 3}, {13, 4000, 3}}},
    {"ends kept from before with another tag agree with none of the run's",
     0,
     {{10, 1000, 7}, {11, 1000, 7}},
     {{12, 1000}, {13, 1000}, {10, 1010}, {11, 1010}, {12, 2000}, {13, 2000}, {10, 2000}, {11, 2000}},
     3,
     {{10, 3000, 0}, {11, 3000, 0}}},
    {"ends kept from before within the tolerance of the run's",
     7,
     {{10, 1000, 7}, {12, 1000, 9}},
     {{11, 1000}, {13, 1000}, {10, 2000}, {11, 2000}, {12, 2000}},
     2,
     {{13, 2000, 7}, {10, 3000, 8}}},
    {"channels that name no position land on x2",
     0,
     {},
     {{10, 1100}, {3, 1000}, {12, 1050}, {13, 1050}, {300, 1200}, {10, 1200}, {12, 1200}, {13, 1200}},
     5,
     {{11, 1200, 1}}},
    {"the run ends within a quad and the ends wait with their tag of 0",
     0,
     {},
     {{10, 1000}, {11, 1000}, {12, 1000}},
     1,
     {{13, 1000, 0}, {10, 2000, 1}, {11, 2000, 1}, {12, 2000, 1}, {13, 2000, 1}}},
    {"the window misses keep all four ends until one passes",
     0,
     {{10, 500, 2}},
     {{10, 1000}, {11, 1000}, {12, 1000}, {13, 1400}, {13, 1300}, {12, 1060}, {13, 1100}, {10, 1000}},
     4,
     {{11, 1000, 2}, {12, 1000, 0}}},
};

} // namespace

TEST(QuadHitRun, a_run_of_hits_finds_and_leaves_what_add_would) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Quad general(c.tolerance);
        Quad held(c.tolerance);
        for (const Hit& h : c.before) {
            EXPECT_EQ(general.assembler.add(h.channel, h.time, h.tag), held.assembler.add(h.channel, h.time, h.tag));
        }
        QuadHitRun run(held.assembler);
        for (size_t k = 0; k < c.run.size(); ++k) {
            const Hit& h = c.run[k];
            const bool found = general.assembler.add(h.channel, h.time, 0);
            ASSERT_EQ(run.add(h.channel, h.time), found) << "hit " << k;
            if (found) expect_same_result(run.result(), general.result);
            if ((k + 1) % c.keep_every == 0) run.keep();
        }
        run.keep();
        expect_same_result(held.result, general.result);
        for (size_t k = 0; k < c.after.size(); ++k) {
            const Hit& h = c.after[k];
            EXPECT_EQ(held.assembler.add(h.channel, h.time, h.tag), general.assembler.add(h.channel, h.time, h.tag))
                << "hit " << k << " after the run";
            expect_same_result(held.result, general.result);
        }
    }
}
