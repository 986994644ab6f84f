// Data processing zero (and 2) on the raw hits of a two-dimensional delay
// line whose quads the multi-hit finder makes: the plain hits between two
// signs take a shorter road than the per-word one, unless client words are
// wanted. Both roads must hand the output the same events in the same runs,
// call the transformation alike and leave the same counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RunRecorder.h"
#include "SameEvents.h"
#include "Signs.h"
#include "ZeroTestHost.h"
#include "dp/zero/ZeroLoop.h"
#include "dp/zero/ZeroParts.h"
#include "dp/zero/roads/PlainQuadHits.h"

using namespace zero_test;

namespace {


// Hits of 32 bits: channel (20, 12), time (0, 20); channels 0 to 3 are x1,
// x2, y1 and y2, a channel above 1023 switches multi-hit off until the next
// start.
void multi_hit_device(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType2DDLD;
    zk_tdc_format& f = host.settings.input;
    f.channel_offset = 20;
    f.channel_length = 12;
    f.time_data_length = 20;
    host.settings.output = f;
    host.dld_block.channel_roles.fill(vocabulary::kChannelRoleNone);
    for (int32_t k = 0; k < 4; ++k) host.dld_block.channel_roles[static_cast<size_t>(k)] = k;
    host.settings.multi_hit_depth = 4;
    host.transform.drift = 1;
}

uint32_t hit(uint32_t channel, uint32_t time) { return (channel << 20) | (time & 0xFFFFFu); }

// Particles near `base`: each hits the four line ends, now and then a pair
// whose hits interleave, an end missing or hit twice, a hit on channel 5.
void add_particles(std::vector<uint32_t>& words, std::mt19937& rng, uint32_t n, uint32_t base) {
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t x = rng() % 512;
        const uint32_t y = (rng() % 512 & ~1u) | (x & 1u);
        const uint32_t t = base + 600 + rng() % 4000;
        const uint32_t times[4] = {t + x, t, t + (x + y) / 2, t + (x - y) / 2};
        const bool pair = rng() % 4 == 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (rng() % 16 != 0) words.push_back(hit(c, times[c]));
            if (pair) words.push_back(hit(c, times[c] + 100 + rng() % 64));
            if (rng() % 16 == 0) words.push_back(hit(c, times[c] + rng() % 3000));
            if (rng() % 32 == 0) words.push_back(hit(5, t));
        }
    }
}

// Runs of particles between signs: long ones (more quads than a piece of
// the road, more hits than a run of events), short ones, the sign counter
// moving the epochs, a sign within a quad, a channel beyond the finder.
std::vector<uint32_t> multi_hit_stream() {
    std::mt19937 rng(7);
    std::vector<uint32_t> words{kStart, kTick};
    add_particles(words, rng, 400, 0);
    words.push_back(kTick);
    add_particles(words, rng, 1, 1000);
    words.push_back(kSignCounterFalling);
    add_particles(words, rng, 90, 5000);
    words.push_back(kSignCounterRising);
    words.push_back(kSignCounterFalling);
    words.push_back(hit(0, 700));
    words.push_back(hit(1, 600));
    words.push_back(kTick);
    words.push_back(hit(2, 650));
    words.push_back(hit(3, 650));
    add_particles(words, rng, 150, 9000);
    words.push_back(hit(2000, 100));
    add_particles(words, rng, 60, 2000);
    words.push_back(kEndOfMeasure);
    words.push_back(kStart);
    add_particles(words, rng, 200, 3000);
    words.push_back(kEnd);
    return words;
}

template <class Word, dp::ZeroVariant V>
bool takes_multi_hit_road(ZeroTestHost& host) {
    dp::zero::ZeroParts<Word, V> parts(host, 0x80000);
    parts.targets.look_up(host);
    return parts.assemblers.multi_hit.depth() > 0 && dp::zero::PlainQuadHits<Word, V>(parts).ahead();
}

struct Case {
    const char* name;
    void (*set)(ZeroTestHost&);
};

template <dp::ZeroVariant V>
void expect_roads_alike(const Case& c) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> words = multi_hit_stream();
    ZeroTestHost fast;
    ZeroTestHost general;
    RunRecorder fast_out;
    RunRecorder general_out;
    for (ZeroTestHost* h : {&fast, &general}) {
        multi_hit_device(*h);
        c.set(*h);
    }
    fast.output_to = &fast_out;
    general.output_to = &general_out;
    general.with_consumer = true;
    ASSERT_TRUE((takes_multi_hit_road<uint32_t, V>(fast)));
    ASSERT_FALSE((takes_multi_hit_road<uint32_t, V>(general)));
    dp::ZeroLoop<uint32_t, V> fast_loop(fast);
    fast_loop.decode(reinterpret_cast<unsigned char*>(words.data()), words.size());
    dp::ZeroLoop<uint32_t, V> general_loop(general);
    general_loop.decode(reinterpret_cast<unsigned char*>(words.data()), words.size());

    EXPECT_GT(fast_out.tdc.size(), 3000u);
    EXPECT_GT(fast_out.dld.size(), 500u);
    expect_same_outcome(fast, fast_out, general, general_out);
}

const Case kCases[] = {
    {"depth 4", [](ZeroTestHost&) {}},
    {"depth 1", [](ZeroTestHost& h) { h.settings.multi_hit_depth = 1; }},
    {"depth 2", [](ZeroTestHost& h) { h.settings.multi_hit_depth = 2; }},
    {"depth 3", [](ZeroTestHost& h) { h.settings.multi_hit_depth = 3; }},
    {"depth 5, the sum window narrowed",
     [](ZeroTestHost& h) {
         h.settings.multi_hit_depth = 5;
         h.dld_block.windows[0].sum_dif_min = -20;
         h.dld_block.windows[0].sum_dif_max = 20;
     }},
    {"positions and times placed",
     [](ZeroTestHost& h) {
         h.dld_block.offset_x = 40;
         h.dld_block.shift_x = 7;
         h.dld_block.binning.x = 1;
         h.dld_block.offset_y = -8;
         h.dld_block.binning.y = 2;
         h.dev.histo_time_offset = 9;
         h.dev.histo_time_modulo = 3200;
     }},
    // Four offsets above many of the sums: those fold from below 0.
    {"times placed with four offsets above the sums",
     [](ZeroTestHost& h) {
         h.dev.histo_time_offset = 3000;
         h.dev.histo_time_modulo = 3200;
     }},
    {"negative positions are dropped", [](ZeroTestHost& h) { h.dld_block.offset_x = -200; }},
    {"debug sums", [](ZeroTestHost& h) { h.settings.debug_level = 5; }},
    {"the processing thread in the channel",
     [](ZeroTestHost& h) {
         h.processing = 2;
         h.settings.thread_shift = 6;
         h.settings.channel_stride = 64;
     }},
};

} // namespace

TEST(ZeroLoopMultiHitRoad, plain_multi_hit_quads_take_the_same_road_as_word_by_word) {
    for (const Case& c : kCases) expect_roads_alike<dp::ZeroVariant::Zero>(c);
}

TEST(ZeroLoopMultiHitRoad, plain_multi_hit_quads_of_processing_two_take_the_same_road_as_word_by_word) {
    for (const Case& c : kCases) expect_roads_alike<dp::ZeroVariant::Two>(c);
}
