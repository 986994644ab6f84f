// Data processing zero on TDC words: local time sorting, start-counter
// extension, burst averaging, chrono stack, edge offsets and the time tags of
// delay-line events, fed with hand-made word blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZeroTestHost.h"
#include "dp/zero/ZeroLoop.h"

using namespace zero_test;

namespace {

constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kNop = 0xFFFFFFFE;
constexpr uint32_t kSignCounterRising = 0xFFFFFFF4;
constexpr uint32_t kSubdevice = 0xFFFFFFF2;

template <class Word, dp::ZeroVariant V = dp::ZeroVariant::Zero>
void decode(ZeroTestHost& host, std::vector<Word> words) {
    dp::ZeroLoop<Word, V> loop(host);
    loop.decode(reinterpret_cast<unsigned char*>(words.data()), words.size());
}

std::vector<uint64_t> tdc_times(const ZeroTestHost& host) {
    std::vector<uint64_t> times;
    for (const udps::TdcEventRecord& e : host.out.tdc) times.push_back(e.time_data);
    return times;
}

// Channel in the top 5 bits, time in the low 27.
void five_channel_bits(ZeroTestHost& host) {
    host.settings.input.channel_offset = 27;
    host.settings.input.channel_length = 5;
    host.settings.input.time_data_length = 27;
}

uint32_t hit5(uint32_t channel, uint32_t time) { return (channel << 27) | (time & 0x07FFFFFFu); }

} // namespace

TEST(ZeroLoopTimeSorting, the_earliest_close_word_within_the_look_ahead_comes_first) {
    struct Case {
        const char* name;
        int depth;
        bool extended_time_range;
        std::vector<uint32_t> words;
        std::vector<uint64_t> times;
    };
    const std::vector<Case> cases{
        {"sorted", 4, true, {hit(1, 5000), hit(2, 4990), hit(3, 5100), hit(4, 4000)}, {4000, 4990, 5000, 5100}},
        {"off_without_extended_range", 4, false, {hit(1, 5000), hit(2, 4000)}, {5000, 4000}},
        {"off_without_depth", 0, true, {hit(1, 5000), hit(2, 4000)}, {5000, 4000}},
        // Three words on: beyond the first word's look-ahead, within the
        // second's.
        {"beyond_the_depth",
         2,
         true,
         {hit(1, 5000), hit(2, 5001), hit(3, 5002), hit(4, 4000)},
         {5000, 4000, 5001, 5002}},
        {"4096_bins_or_more_before", 4, true, {hit(1, 5000), hit(2, 904), hit(3, 905)}, {905, 5000, 904}},
        {"a_nop_closes_the_window", 4, true, {hit(1, 5000), kNop, hit(2, 4000)}, {5000, 4000}},
        {"a_sign_counter_edge_is_passed_over",
         4,
         true,
         {hit(1, 5000), kSignCounterRising, hit(2, 4000)},
         {4000, 5000}},
        // The number after SubDeviceNumberFollow is no hit of time 3.
        {"a_subdevice_number_is_no_hit", 4, true, {hit(1, 100), kSubdevice, 3, hit(2, 99)}, {99, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        host.settings.look_ahead_depth = c.depth;
        host.settings.timing.extended_time_range = c.extended_time_range;
        std::vector<uint32_t> words{kStart};
        words.insert(words.end(), c.words.begin(), c.words.end());
        decode<uint32_t>(host, words);
        EXPECT_EQ(tdc_times(host), c.times);
    }
}

TEST(ZeroLoopTimeSorting, looks_into_the_carried_tail_and_leaves_it_in_stream_order) {
    ZeroTestHost host;
    host.settings.look_ahead_depth = 4;
    host.settings.timing.extended_time_range = true;
    std::vector<uint32_t> words{hit(1, 5000), hit(2, 4000), hit(3, 4500)};
    dp::ZeroLoop<uint32_t, dp::ZeroVariant::Zero> loop(host);
    // One word to decode; the other two are the tail for the next block.
    loop.decode(reinterpret_cast<unsigned char*>(words.data()), 1, words.size());
    EXPECT_EQ(tdc_times(host), (std::vector<uint64_t>{4000}));
    EXPECT_EQ(words, (std::vector<uint32_t>{hit(2, 4000), hit(1, 5000), hit(3, 4500)}));
    loop.decode(reinterpret_cast<unsigned char*>(words.data() + 1), 2);
    EXPECT_EQ(tdc_times(host), (std::vector<uint64_t>{4000, 4500, 5000}));
}

TEST(ZeroLoopTimeSorting, sorts_64_bit_words_whole) {
    ZeroTestHost host;
    host.settings.input.total_bits = 64;
    host.settings.input.time_tag_offset = 32;
    host.settings.input.time_tag_length = 32;
    host.settings.look_ahead_depth = 2;
    host.settings.timing.extended_time_range = true;
    const uint64_t sign = 0xFFFFFFFFFFFFFFF0ull;
    decode<uint64_t>(host, {sign | 0xC, (uint64_t{7} << 32) | hit(1, 5000), (uint64_t{8} << 32) | hit(2, 4000)});
    ASSERT_EQ(host.out.tdc.size(), 2u);
    EXPECT_EQ(host.out.tdc[0].time_data, 4000u);
    EXPECT_EQ(host.out.tdc[0].time_tag, 8u);
    EXPECT_EQ(host.out.tdc[1].time_tag, 7u);
}

// Without a start-counter field the time takes the sign-counter epoch
// above its 28 bits; a hit whose top time bit is set was taken before the
// counter advanced and takes the epoch latched at the rising edge. Only
// the two words right after a start may be late ones, dropped when beyond
// twice the start period.
TEST(ZeroLoopSignCounters, extend_the_time_and_only_the_two_words_after_a_start_can_be_late) {
    constexpr uint32_t kSignCounterFalling = 0xFFFFFFF5;
    constexpr uint64_t kEpoch = uint64_t{1} << 28;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<uint64_t> times;
    };
    const std::vector<Case> cases{
        {"the latched epoch for a hit with its top bit set",
         {kStart, kSignCounterFalling, kSignCounterRising, 0x08000005, kSignCounterFalling, 0x08000006, 0x00000007},
         {kEpoch + 0x08000005, kEpoch + 0x08000006, 2 * kEpoch + 7}},
        {"the two words after a start beyond twice the start period are late",
         {kStart, 0x08000005, 0x08000006, 0x08000007},
         {0x08000007}},
        {"a sign after the start uses up a check", {kStart, kNop, 0x08000006, 0x08000007}, {0x08000007}},
        {"a close first word uses up a check", {kStart, hit(1, 5), 0x08000006, 0x08000007}, {5, 0x08000007}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        decode<uint32_t>(host, c.words);
        EXPECT_EQ(tdc_times(host), c.times);
    }
}

TEST(ZeroLoopStartCounters, are_extended_by_the_rd_format) {
    constexpr uint64_t kUnit = 77760;
    struct Case {
        const char* name;
        int rd_format;
        std::vector<uint64_t> times;
        std::vector<uint64_t> start_counters;
    };
    const std::vector<Case> cases{
        // 240 then 5: the counter wrapped, the second hit is one period on.
        {"eight_bit_scheme", -8, {10 + 240 * kUnit, 20 + (256 + 5) * kUnit}, {240, 5}},
        {"no_extension", -4, {10, 20}, {240, 5}},
        {"sign_counter_epochs", 0, {10, 20}, {240, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        // Channel 28..31, start counter 20..27, time 0..19.
        host.settings.input.time_data_length = 20;
        host.settings.input.start_counter_offset = 20;
        host.settings.input.start_counter_length = 8;
        host.settings.rd_format = c.rd_format;
        decode<uint32_t>(host, {kStart, hit(1, (240u << 20) | 10), hit(1, (5u << 20) | 20)});
        EXPECT_EQ(tdc_times(host), c.times);
        ASSERT_EQ(host.out.tdc.size(), 2u);
        EXPECT_EQ(host.out.tdc[0].start_counter, c.start_counters[0]);
        EXPECT_EQ(host.out.tdc[1].start_counter, c.start_counters[1]);
    }
}

TEST(ZeroLoopBursts, the_first_hits_of_a_close_burst_give_one_averaged_hit) {
    struct Case {
        const char* name;
        unsigned shift;
        std::vector<uint32_t> times;
        std::vector<uint64_t> events;
    };
    const std::vector<Case> cases{
        // 500 is dropped (far from time 0); 1015 is within the burst; 1030
        // starts a new one.
        {"one_burst", 0, {500, 1000, 1005, 1008, 1015, 1030}, {3013}},
        {"shifted", 2, {500, 1000, 1005, 1008, 1015, 1030}, {3013 >> 2}},
        // A burst that breaks off after two hits goes with the hit after
        // the gap.
        {"broken_burst", 0, {500, 1000, 1005, 1100, 1200, 1203, 1206}, {3609}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        host.settings.burst_count = 3;
        host.settings.burst_shift = c.shift;
        host.settings.burst_max_gap = 10;
        std::vector<uint32_t> words{kStart};
        for (uint32_t t : c.times) words.push_back(hit(2, t));
        decode<uint32_t>(host, words);
        EXPECT_EQ(tdc_times(host), c.events);
    }
}

TEST(ZeroLoopBursts, channels_keep_their_own_bursts_and_data_processing_2_does_not_average) {
    const std::vector<uint32_t> words{kStart,      hit(1, 100), hit(2, 300), hit(1, 200),
                                      hit(2, 400), hit(1, 204), hit(2, 405)};
    ZeroTestHost host;
    host.settings.burst_count = 2;
    host.settings.burst_max_gap = 10;
    decode<uint32_t>(host, words);
    EXPECT_EQ(tdc_times(host), (std::vector<uint64_t>{404, 805}));

    ZeroTestHost two;
    two.settings = host.settings;
    two.settings.device_type = vocabulary::kDevType2DDLD;
    decode<uint32_t, dp::ZeroVariant::Two>(two, words);
    EXPECT_EQ(two.out.tdc.size(), 6u);
}

TEST(ZeroLoopChronoStack, a_hit_is_timed_from_the_last_hit_of_its_reference_channel) {
    ZeroTestHost host;
    host.settings.chrono_stack = true;
    host.settings.chrono_references.fill(-1);
    host.settings.chrono_references[1] = 0;
    // Channel 1 before any hit of channel 0: nothing; channel 0 has no
    // reference itself: nothing; then channel 1 relative to channel 0. A new
    // start forgets the references.
    decode<uint32_t>(host, {kStart, hit(1, 900), hit(0, 1000), hit(1, 1250), kStart, hit(1, 1300)});
    ASSERT_EQ(host.out.tdc.size(), 1u);
    EXPECT_EQ(host.out.tdc[0].channel, 1u);
    EXPECT_EQ(host.out.tdc[0].time_data, 250u);
}

TEST(ZeroLoopPerChannelState, hits_on_channels_without_state_pass_burst_and_chrono_unchanged) {
    struct Case {
        const char* name;
        bool burst;
        bool chrono;
    };
    for (const Case& c : {Case{"burst", true, false}, Case{"chrono", false, true}}) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        five_channel_bits(host);
        host.settings.burst_count = c.burst ? 2 : 0;
        host.settings.burst_max_gap = 10;
        host.settings.chrono_stack = c.chrono;
        host.settings.chrono_references.fill(-1);
        decode<uint32_t>(host, {kStart, hit5(20, 700), hit5(31, 705), hit5(20, 706)});
        EXPECT_EQ(tdc_times(host), (std::vector<uint64_t>{700, 705, 706}));
    }
}

TEST(ZeroLoopEdgeOffsets, shift_the_hits_of_a_delay_line_whose_edge_bit_is_set) {
    struct Case {
        const char* name;
        bool on;
        uint32_t channel_field; // edge bit 5, channel below
        uint64_t time;
    };
    const std::vector<Case> cases{
        {"edge_set", true, 32 | 1, 1000 + 20 + 5},
        {"edge_clear", true, 1, 1000},
        {"setting_off", false, 32 | 1, 1000},
        {"channel_beyond_the_list", true, 32 | 5, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        host.settings.device_type = vocabulary::kDevType2DDLD;
        host.dld_block.channel_roles.fill(vocabulary::kChannelRoleNone);
        // Channel and edge in the top 6 bits, time in the low 26.
        host.settings.input.channel_offset = 26;
        host.settings.input.channel_length = 6;
        host.settings.input.time_data_length = 26;
        host.settings.edge_offsets_on = c.on;
        host.settings.edge_offsets = {10, 20, 30};
        host.settings.common_edge_offset = 5;
        decode<uint32_t>(host, {kStart, (c.channel_field << 26) | 1000});
        ASSERT_EQ(host.out.tdc.size(), 1u);
        EXPECT_EQ(host.out.tdc[0].time_data, c.time);
        EXPECT_EQ(host.out.tdc[0].channel, c.channel_field);
    }
}

namespace {

// A DCA device on 64-bit words with the time tag in the high half: every
// two hits of channel 3 give one delay-line event carrying the time tag of
// the second.
void dca_with_time_tags(ZeroTestHost& host, int mode) {
    host.settings.input.total_bits = 64;
    host.settings.input.time_tag_offset = 32;
    host.settings.input.time_tag_length = 32;
    host.settings.device_type = vocabulary::kDevTypeDCA;
    host.settings.dca_bin = 100;
    host.settings.dca_window = 500;
    host.settings.time_tag_mode = mode;
}

std::vector<uint64_t> dca_pairs(const std::vector<uint32_t>& tags) {
    std::vector<uint64_t> words{0xFFFFFFFFFFFFFFFCull};
    for (uint32_t tag : tags) {
        words.push_back(hit(3, 1000));
        words.push_back((uint64_t{tag} << 32) | hit(3, 1260));
    }
    return words;
}

} // namespace

TEST(ZeroLoopTimeTags, modes_split_the_tag_into_time_adc_and_signal_bit) {
    struct Case {
        int mode;
        uint32_t tag;
        uint64_t time_tag;
        uint32_t adc;
        uint16_t signal_bit;
    };
    for (const Case& c : {Case{0, 0x1FFFF, 0x1FFFF, 0, 0}, Case{3, 0x1FFFF, 0, 0xFFFFFFFFu, 1},
                          Case{4, 0x60005, 3, 5, 0}, Case{5, 0x2FFFF, 0x7FFF, 0, 1}}) {
        SCOPED_TRACE(c.mode);
        ZeroTestHost host;
        dca_with_time_tags(host, c.mode);
        decode<uint64_t>(host, dca_pairs({c.tag}));
        ASSERT_EQ(host.out.dld.size(), 1u);
        EXPECT_EQ(host.out.dld[0].time_tag, c.time_tag);
        EXPECT_EQ(host.out.dld[0].adc, c.adc);
        EXPECT_EQ(host.out.dld[0].signal_bit, c.signal_bit);
    }
}

TEST(ZeroLoopTimeTags, extended_modes_add_a_period_when_the_tag_wraps_after_five_samples) {
    struct Case {
        int mode;
        int sd_format;
        std::vector<uint32_t> tags;
        std::vector<uint64_t> time_tags;
    };
    const std::vector<Case> cases{
        {2, 0, {0x100, 0x200, 0x300, 0x400, 0xFFF0, 0x0010}, {0x100, 0x200, 0x300, 0x400, 0xFFF0, 0x20010}},
        // Too early: the fourth sample does not count a wrap.
        {2, 0, {0x100, 0x200, 0xFFF0, 0x0010}, {0x100, 0x200, 0xFFF0, 0x0010}},
        {2, -1, {1, 2, 3, 4, 0xFFF0, 0x0010}, {1, 2, 3, 4, 0xFFF0, 0x0010 + (uint64_t{1} << 32)}},
        // Mode 6 extends the tag halved, with the period of 16 bits.
        {6, 0, {2, 4, 6, 8, 0x1FFE0, 0x20}, {1, 2, 3, 4, 0xFFF0, 0x10010}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ZeroTestHost host;
        dca_with_time_tags(host, c.mode);
        host.settings.sd_format = c.sd_format;
        decode<uint64_t>(host, dca_pairs(c.tags));
        std::vector<uint64_t> time_tags;
        for (const udps::DldEventRecord& e : host.out.dld) time_tags.push_back(e.time_tag);
        EXPECT_EQ(time_tags, c.time_tags);
    }
}
