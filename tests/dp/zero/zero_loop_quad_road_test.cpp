// Data processing zero (and 2) on the raw hits of a two-dimensional delay
// line, single hit: the plain hits between two signs take a shorter road
// than the per-word one, unless client words are wanted. Both roads must
// hand the output the same events in the same runs, call the
// transformation alike and leave the same counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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


// Hits of 32 bits: channel (28, 4), time tag (24, 4), time (0, 24); of 64
// bits the channel at the top (60, 4). Channels 0 to 3 are x1, x2, y1 and
// y2; the others name no position.
template <class Word>
void quad_device(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType2DDLD;
    zk_tdc_format& f = host.settings.input;
    f.total_bits = 8 * sizeof(Word);
    f.channel_offset = sizeof(Word) == 8 ? 60 : 28;
    f.time_data_length = 24;
    f.time_tag_offset = 24;
    f.time_tag_length = 4;
    host.settings.output = f;
    host.dld_block.channel_roles.fill(vocabulary::kChannelRoleNone);
    for (int32_t k = 0; k < 4; ++k) host.dld_block.channel_roles[static_cast<size_t>(k)] = k;
    host.transform.drift = 1;
}

uint32_t tagged_hit(uint32_t channel, uint32_t time, uint32_t tag) {
    return (channel << 28) | ((tag & 0xFu) << 24) | (time & 0xFFFFFFu);
}

// Quad number k at a time near `base`, its hits in a varied order; every
// seventh out of the sum window, every eleventh with a hit on a channel
// that names no position, every thirteenth with x1 twice.
void add_quad(std::vector<uint32_t>& words, uint32_t k, uint32_t base) {
    const uint32_t x = k * 37 % 512;
    const uint32_t y = k * 91 % 512;
    const uint32_t late = k % 7 == 0 ? 900 : 0;
    const uint32_t times[4] = {base + 600 + x, base + 600, base + 600 + (x + y) / 2 + late,
                               base + 600 + (x - (y & ~1u)) / 2};
    const uint32_t order = k % 4;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t channel = (c + order) % 4;
        if (k % 13 == 0 && channel == 0) words.push_back(tagged_hit(0, times[0] - 50, k));
        words.push_back(tagged_hit(channel, times[channel], k));
        if (k % 11 == 0 && c == 1) words.push_back(tagged_hit(9, base, k));
    }
}

// Runs of quads between signs: long ones (more quads than a piece of the
// road, more hits than a run of events), short ones, signs within a quad,
// the sign counter moving the epochs, a master reset, a tick right after
// the start.
std::vector<uint32_t> quad_stream() {
    std::vector<uint32_t> words{kStart, kTick};
    uint32_t k = 0;
    const auto quads = [&](uint32_t n) {
        for (uint32_t end = k + n; k < end; ++k) add_quad(words, k, 4000 * (k % 3));
    };
    quads(300);
    words.push_back(kTick);
    quads(1);
    words.push_back(kSignCounterFalling);
    quads(70);
    words.push_back(kSignCounterRising);
    words.push_back(kSignCounterFalling);
    quads(3);
    // A sign within a quad: the hits before it stay in the assembler.
    words.push_back(tagged_hit(0, 700, 1));
    words.push_back(tagged_hit(1, 600, 1));
    words.push_back(kTick);
    words.push_back(tagged_hit(2, 650, 1));
    words.push_back(tagged_hit(3, 650, 1));
    quads(129);
    words.push_back(kMasterRst);
    quads(40);
    words.push_back(kEndOfMeasure);
    quads(5);
    words.push_back(kEnd);
    return words;
}

// The stream in words of type Word: signs at the top of the range, the
// channel moved to the top of a 64-bit word.
template <class Word>
std::vector<Word> words_of(const std::vector<uint32_t>& stream) {
    std::vector<Word> words;
    for (uint32_t w : stream) {
        if (sizeof(Word) == 4)
            words.push_back(static_cast<Word>(w));
        else if (w >= kEndOfMeasure)
            words.push_back(static_cast<Word>(~uint64_t{0xF} | (w & 0xFu)));
        else
            words.push_back(static_cast<Word>((uint64_t{w >> 28} << 60) | (w & 0x0FFFFFFFu)));
    }
    return words;
}

template <class Word, dp::ZeroVariant V>
void decode(ZeroTestHost& host, std::vector<Word> words) {
    dp::ZeroLoop<Word, V> loop(host);
    loop.decode(reinterpret_cast<unsigned char*>(words.data()), words.size());
}

template <class Word, dp::ZeroVariant V>
bool takes_quad_road(ZeroTestHost& host) {
    dp::zero::ZeroParts<Word, V> parts(host, 0x80000);
    parts.targets.look_up(host);
    return dp::zero::PlainQuadHits<Word, V>(parts).ahead();
}

struct Case {
    const char* name;
    void (*set)(ZeroTestHost&);
};

template <class Word, dp::ZeroVariant V>
void expect_roads_alike(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::vector<Word> words = words_of<Word>(quad_stream());
    ZeroTestHost fast;
    ZeroTestHost general;
    RunRecorder fast_out;
    RunRecorder general_out;
    for (ZeroTestHost* h : {&fast, &general}) {
        quad_device<Word>(*h);
        c.set(*h);
    }
    fast.output_to = &fast_out;
    general.output_to = &general_out;
    general.with_consumer = true;
    ASSERT_TRUE((takes_quad_road<Word, V>(fast)));
    ASSERT_FALSE((takes_quad_road<Word, V>(general)));
    decode<Word, V>(fast, words);
    decode<Word, V>(general, words);

    EXPECT_GT(fast_out.tdc.size(), 2000u);
    EXPECT_GT(fast_out.dld.size(), 200u);
    expect_same_outcome(fast, fast_out, general, general_out);
}

bool same_tdc(const udps::TdcEventRecord& a, const udps::TdcEventRecord& b) {
    return a.subdevice == b.subdevice && a.channel == b.channel && a.start_counter == b.start_counter &&
           a.time_tag == b.time_tag && a.time_data == b.time_data && a.master_rst_counter == b.master_rst_counter;
}

// `sequence` with the TDC events left out.
std::vector<std::string> without_tdc(std::vector<std::string> sequence) {
    sequence.erase(std::remove(sequence.begin(), sequence.end(), "tdc"), sequence.end());
    return sequence;
}

// While the output takes no TDC events the quad road leaves them out; all
// else stays as the general road, with its TDC events, leaves it.
template <class Word, dp::ZeroVariant V>
void expect_quads_alone_alike(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::vector<Word> words = words_of<Word>(quad_stream());
    ZeroTestHost quads_alone;
    ZeroTestHost general;
    RunRecorder quads_out;
    RunRecorder general_out;
    for (ZeroTestHost* h : {&quads_alone, &general}) {
        quad_device<Word>(*h);
        c.set(*h);
    }
    quads_alone.output_to = &quads_out;
    quads_out.tdc_answers = 0;
    general.output_to = &general_out;
    general.with_consumer = true;
    decode<Word, V>(quads_alone, words);
    decode<Word, V>(general, words);

    EXPECT_GT(quads_out.dld.size(), 200u);
    expect_same_events(quads_out.dld, general_out.dld);
    // The general road makes the TDC events of the hits it takes (those
    // after the start here); the quad road leaves the rest out.
    EXPECT_LT(quads_out.tdc.size(), general_out.tdc.size());
    size_t next = 0;
    for (const udps::TdcEventRecord& e : quads_out.tdc) {
        while (next < general_out.tdc.size() && !same_tdc(general_out.tdc[next], e)) ++next;
        ASSERT_LT(next, general_out.tdc.size()) << "a TDC event the general road did not make, or out of order";
        ++next;
    }
    EXPECT_EQ(without_tdc(quads_out.sequence), without_tdc(general_out.sequence));
    EXPECT_EQ(quads_out.ops, general_out.ops);
    EXPECT_EQ(quads_alone.transform.calls, general.transform.calls);
    EXPECT_EQ(quads_alone.event_count, general.event_count);
    for (size_t k = 0; k < std::size(quads_out.statistics.words); ++k)
        EXPECT_EQ(quads_out.statistics.words[k], general_out.statistics.words[k]) << "statistics word " << k;
}

const Case kCases[] = {
    {"default", [](ZeroTestHost&) {}},
    {"time tags extended", [](ZeroTestHost& h) { h.settings.time_tag_mode = 2; }},
    {"time tags with ADC values", [](ZeroTestHost& h) { h.settings.time_tag_mode = 3; }},
    {"positions and times placed",
     [](ZeroTestHost& h) {
         h.dld_block.offset_x = 40;
         h.dld_block.shift_x = 7;
         h.dld_block.binning.x = 1;
         h.dld_block.offset_y = -8;
         h.dld_block.binning.y = 2;
         h.dev.histo_time_offset = 9;
         h.dev.histo_time_modulo = 3200;
         h.settings.timing.time_binning_shift = 1;
     }},
    // Four offsets above many of the sums: those fold from below 0.
    {"times placed with four offsets above the sums",
     [](ZeroTestHost& h) {
         h.dev.histo_time_offset = 3000;
         h.dev.histo_time_modulo = 3200;
     }},
    {"negative positions are dropped", [](ZeroTestHost& h) { h.dld_block.offset_x = -200; }},
    {"hits without time tags",
     [](ZeroTestHost& h) {
         h.settings.input.time_tag_length = 0;
         h.settings.output.time_tag_length = 0;
     }},
    {"hits without time tags, negative positions dropped, times placed",
     [](ZeroTestHost& h) {
         h.settings.input.time_tag_length = 0;
         h.settings.output.time_tag_length = 0;
         h.dld_block.offset_x = -200;
         h.dev.histo_time_offset = 9;
         h.settings.timing.time_binning_shift = 2;
         h.processing = 2;
         h.settings.thread_shift = 6;
         h.settings.channel_stride = 64;
     }},
    {"debug sums", [](ZeroTestHost& h) { h.settings.debug_level = 5; }},
    {"a narrower window",
     [](ZeroTestHost& h) {
         h.dld_block.windows[0].time_dif1_min = 0;
         h.dld_block.windows[0].time_dif1_max = 300;
     }},
    {"the processing thread in the channel",
     [](ZeroTestHost& h) {
         h.processing = 2;
         h.settings.thread_shift = 6;
         h.settings.channel_stride = 64;
     }},
};

} // namespace

TEST(ZeroLoopQuadRoad, plain_quad_hits_take_the_same_road_as_word_by_word) {
    for (const Case& c : kCases) expect_roads_alike<uint32_t, dp::ZeroVariant::Zero>(c);
}

TEST(ZeroLoopQuadRoad, plain_quad_hits_of_processing_two_take_the_same_road_as_word_by_word) {
    for (const Case& c : kCases) expect_roads_alike<uint32_t, dp::ZeroVariant::Two>(c);
}

TEST(ZeroLoopQuadRoad, plain_quad_hits_of_64_bits_take_the_same_road_as_word_by_word) {
    for (const Case& c : kCases) {
        expect_roads_alike<uint64_t, dp::ZeroVariant::Zero>(c);
        expect_roads_alike<uint64_t, dp::ZeroVariant::Two>(c);
    }
}

TEST(ZeroLoopQuadRoad, plain_quad_hits_without_tdc_events_give_the_same_delay_line_events) {
    for (const Case& c : kCases) {
        expect_quads_alone_alike<uint32_t, dp::ZeroVariant::Zero>(c);
        expect_quads_alone_alike<uint32_t, dp::ZeroVariant::Two>(c);
        expect_quads_alone_alike<uint64_t, dp::ZeroVariant::Zero>(c);
        expect_quads_alone_alike<uint64_t, dp::ZeroVariant::Two>(c);
    }
}
