// The 2DDLDHR processing loop over a scripted stream: raw hits as TDC
// events, assembled quads as DLD events, the sign counter's extension of the
// start counter, the statistics words and the measurement's start and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HrTestHost.h"
#include "vocabulary/shared/DLDCommonData.h"

namespace {

using hr_test::HrTestHost;

// Control signs by code.
constexpr unsigned kEnd = 0;
// The code takes the low four bits of a sign word. sign() ors it in without a mask, so a code must
// stay within 0 to 15 or it would disturb the ones above it.
constexpr unsigned kMasterReset = 1;
// Whatever word follows this sign is swallowed, be it a hit or another sign.
constexpr unsigned kSubdeviceFollows = 2;
// A rising edge latches the sign counter and a falling edge raises it by one, so their order in a
// script decides which count a hit is given.
constexpr unsigned kRisingEdge = 4;
constexpr unsigned kFallingEdge = 5;
constexpr unsigned kTick = 10;
// Announces 256 bytes of statistics, which are swallowed without being read as signs; the word
// behind them is expected to be the end sign.
constexpr unsigned kStatBegin = 11;
constexpr unsigned kStart = 12;
constexpr unsigned kNop = 14;

// Field layouts of the two widths: time lowest, an 8-bit start counter above
// it, a 4-bit channel above both.
template <class Word>
struct Layout;
template <>
struct Layout<uint32_t> {
    // 20 + 8 + 4 bits fill the 32-bit word to its top. A hit on channel 15 with counter 255 and a
    // time from 0xFFFF0 up would have the bits of a sign, so scripted hits must keep clear of that
    // corner.
    static constexpr unsigned time_bits = 20;
};
template <>
struct Layout<uint64_t> {
    // 32 + 8 + 4 bits make 44, so a 64-bit hit leaves its top 20 bits at zero while a sign has
    // them set; the two can't be confused.
    static constexpr unsigned time_bits = 32;
};
constexpr unsigned kCounterBits = 8;

template <class Word>
zk_tdc_format input_format() {
    // Fields not named below stay zero. The offsets have to agree with the shifts in hit(),
    // because the loop takes the words apart by this format.
    zk_tdc_format f{};
    f.total_bits = sizeof(Word) * 8;
    f.time_data_offset = 0;
    f.time_data_length = Layout<Word>::time_bits;
    f.start_counter_offset = Layout<Word>::time_bits;
    f.start_counter_length = kCounterBits;
    f.channel_offset = Layout<Word>::time_bits + kCounterBits;
    f.channel_length = 4;
    return f;
}

// A sign has ones in all bits above the code: a 32-bit kStart is 0xFFFFFFF0 | 12 = 0xFFFFFFFC, and
// the 64-bit one is the same with ones above.
template <class Word>
Word sign(unsigned code) {
    return static_cast<Word>(~Word{0} - 0xF) | code;
}

// Packs the three fields without masking them, so a counter above 255 would run into the channel
// and a time too long for its field into the counter. For 32 bits, hit(0, 0x85, 1) is 0x85 << 20 |
// 1 = 0x08500001.
template <class Word>
Word hit(unsigned channel, uint64_t counter, uint64_t time) {
    constexpr unsigned t = Layout<Word>::time_bits;
    return static_cast<Word>((Word{channel} << (t + kCounterBits)) | (static_cast<Word>(counter) << t) |
                             static_cast<Word>(time));
}

// The four line ends of every quad: dif1 40, dif2 80, sum difference -160,
// time sum 480 (each within the default windows).
constexpr uint64_t kQuadTimes[4] = {100, 60, 200, 120};

// One particle seen by quads 0 to 2 (and by group 3 with `group3` times).
template <class Word>
std::vector<Word> particle(uint64_t counter, const uint64_t* group3 = nullptr) {
    std::vector<Word> words;
    // A quad is four neighbouring channels, so the low two bits of the channel pick the line end:
    // channels 0, 4 and 8 each get 100. The three quads thus see the same position and the same
    // time.
    for (unsigned channel = 0; channel < 12; ++channel)
        words.push_back(hit<Word>(channel, counter, kQuadTimes[channel & 3]));
    // Group 3 takes channels 12 to 15. Without `group3` these channels stay silent, which the
    // statistics test relies on for its zeros.
    if (group3 != nullptr)
        for (unsigned i = 0; i < 4; ++i) words.push_back(hit<Word>(12 + i, counter, group3[i]));
    return words;
}

template <class Word>
void append(std::vector<Word>& to, const std::vector<Word>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The loop on one host with its shared block.
template <class Word>
struct Rig {
    // Must stay declared before the host, which is built with a reference to it and is destroyed
    // first.
    vocabulary::DLDCommonData common;
    HrTestHost host{common};

    // As the device leaves them when it opens: no stream running, the last
    // end reported.
    Rig() {
        host.input = input_format<Word>();
        common.first_flags[0] = 0;
    }

    // Queues the whole script as one piece and runs a loop built at this moment, so a test has to
    // finish its settings on the host before calling this. The last argument chooses 64-bit words.
    void run(const std::vector<Word>& words) {
        host.stream.add_piece(loops_test::bytes_of(words));
        dp::make_2ddldhr_loop(host, host, sizeof(Word) == 8)->run();
    }
};

// Each typed test runs once for 32-bit and once for 64-bit words with the same expectations, so a
// script may only use values that fit the narrower layout.
template <class Word>
class Dld2HRLoopWidths : public ::testing::Test {};
using Widths = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(Dld2HRLoopWidths, Widths);

// Follows one particle through both outputs. The twelve raw hits must arrive unchanged, while the
// one assembled event must carry every placement setting; the offsets and steps are all different,
// so a swapped or dropped one changes a result.
TYPED_TEST(Dld2HRLoopWidths, a_particle_gives_twelve_tdc_events_and_one_placed_dld_event) {
    using Word = TypeParam;
    Rig<Word> rig;
    rig.host.placement.time_shift = 10;
    rig.host.placement.x_offsets[0] = 3;
    rig.host.placement.x_offsets[1] = 4;
    rig.host.placement.y_offsets[0] = 5;
    rig.host.placement.y_offsets[1] = 6;
    rig.host.shift.dx = 1;
    rig.host.shift.dy = 2;
    std::vector<Word> words{sign<Word>(kStart)};
    append(words, particle<Word>(7));
    words.push_back(sign<Word>(kEnd));
    rig.run(words);

    const auto& pipes = rig.host.pipes;
    ASSERT_EQ(pipes.tdc.size(), 12u);
    for (unsigned i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pipes.tdc[i].channel, i);
        EXPECT_EQ(pipes.tdc[i].time_data, kQuadTimes[i & 3]);
        EXPECT_EQ(pipes.tdc[i].start_counter, 7u);
        EXPECT_EQ(pipes.tdc[i].subdevice, 0u);
        EXPECT_EQ(pipes.tdc[i].time_tag, 0u);
    }
    ASSERT_EQ(pipes.dld.size(), 1u);
    // dif1 less TimeDif1Min (-4096), the transformation's step, both offsets.
    EXPECT_EQ(pipes.dld[0].dif1, 40u + 4096u + 1u + 7u);
    // The two y offsets add up to 5 + 6 = 11, as the x offsets do to 3 + 4 = 7, so dif2 is 80 +
    // 4096 + 2 + 11 = 4189 and dif1 is 4144.
    EXPECT_EQ(pipes.dld[0].dif2, 80u + 4096u + 2u + 11u);
    // The time shift counts once for each of the four line ends: 480 - 4 * 10 = 440.
    EXPECT_EQ(pipes.dld[0].sum, 480 - 4 * 10);
    EXPECT_EQ(pipes.dld[0].channel, 0u);
    // The DLD event reports 0 here although its hits carried the start counter 7, which the TDC
    // events do keep.
    EXPECT_EQ(pipes.dld[0].start_counter, 0u);
    // The transformation runs once for the finished event, not once for each quad or hit.
    EXPECT_EQ(rig.host.shift.calls, 1);
    // The DLD event follows the hit that completed it.
    EXPECT_EQ(pipes.lines[12], "tdc");
    EXPECT_EQ(pipes.lines[13], "dld");
    EXPECT_EQ(pipes.lines.back(), "end");
    EXPECT_EQ(rig.host.eom.ends, 1);
}

TYPED_TEST(Dld2HRLoopWidths, after_the_end_the_three_event_words_hold_the_measurements_events) {
    using Word = TypeParam;
    Rig<Word> rig;
    std::vector<Word> words{sign<Word>(kStart)};
    append(words, particle<Word>(1));
    append(words, particle<Word>(2));
    // It arrives after the second particle is complete and finds no partners, so channel 3 counts
    // three hits while the event words stay at two.
    words.push_back(hit<Word>(3, 2, 999)); // a stray hit: counted, no event
    words.push_back(sign<Word>(kEnd));
    rig.run(words);

    ASSERT_EQ(rig.host.pipes.statistics.size(), 1u);
    const statistics_t& block = rig.host.pipes.statistics[0];
    // The event words are given by byte offset: 512, 528 and 544 are words 128, 132 and 136 of the
    // block. The first sixteen words are the hit counts by channel.
    EXPECT_EQ(block.words[512 / 4], 2u);
    EXPECT_EQ(block.words[528 / 4], 2u);
    EXPECT_EQ(block.words[544 / 4], 2u);
    for (unsigned channel = 0; channel < 16; ++channel)
        EXPECT_EQ(block.words[channel], channel >= 12 ? 0u : channel == 3 ? 3u : 2u) << channel;
    EXPECT_EQ(rig.host.pipes.dld.size(), 2u);
}

// The sign count is placed above the 8-bit counter field. Two falling edges give 2, the rising
// edge latches that, and a third falling edge gives 3. Counter 0x85 has its top bit set and takes
// the latched 2, giving 0x285; 0x05 takes the current 3, giving 0x305.
TYPED_TEST(Dld2HRLoopWidths, the_start_counter_takes_the_latched_count_while_its_top_bit_is_set) {
    using Word = TypeParam;
    Rig<Word> rig;
    const std::vector<Word> words{sign<Word>(kStart),      sign<Word>(kFallingEdge), sign<Word>(kFallingEdge),
                                  sign<Word>(kRisingEdge), sign<Word>(kFallingEdge), hit<Word>(0, 0x85, 1),
                                  hit<Word>(0, 0x05, 2),   sign<Word>(kEnd)};
    rig.run(words);

    ASSERT_EQ(rig.host.pipes.tdc.size(), 2u);
    // c = 3, latched at 2.
    EXPECT_EQ(rig.host.pipes.tdc[0].start_counter, 0x285u);
    EXPECT_EQ(rig.host.pipes.tdc[1].start_counter, 0x305u);
}

// Two counters with different lifetimes: the sign counter goes back to zero when a measurement
// begins, while the master reset counter keeps its value. The repeated start inside the first
// measurement must not count as a beginning, or the second hit would lose its 1 << 8.
TYPED_TEST(Dld2HRLoopWidths, a_start_resets_the_sign_counter_but_master_resets_count_on) {
    using Word = TypeParam;
    Rig<Word> rig;
    const std::vector<Word> words{sign<Word>(kStart), sign<Word>(kMasterReset), sign<Word>(kFallingEdge),
                                  hit<Word>(1, 0, 5),
                                  sign<Word>(kStart), // inside the measurement: changes nothing
                                  hit<Word>(1, 0, 6), sign<Word>(kEnd),         sign<Word>(kMasterReset),
                                  sign<Word>(kStart), hit<Word>(1, 0, 7),       sign<Word>(kEnd)};
    rig.run(words);

    const auto& tdc = rig.host.pipes.tdc;
    ASSERT_EQ(tdc.size(), 3u);
    EXPECT_EQ(tdc[0].start_counter, 1u << kCounterBits);
    EXPECT_EQ(tdc[0].master_rst_counter, 1u);
    EXPECT_EQ(tdc[1].start_counter, 1u << kCounterBits);
    EXPECT_EQ(tdc[2].start_counter, 0u);
    // One master reset came inside the first measurement and one between the two; both count, so
    // the second measurement sees 2.
    EXPECT_EQ(tdc[2].master_rst_counter, 2u);
    ASSERT_EQ(rig.host.pipes.statistics.size(), 2u);
    // The channel counts start afresh with each measurement: two hits on channel 1 in the first,
    // one in the second.
    EXPECT_EQ(rig.host.pipes.statistics[0].words[1], 2u);
    EXPECT_EQ(rig.host.pipes.statistics[1].words[1], 1u);
}

TYPED_TEST(Dld2HRLoopWidths, hits_and_end_signs_outside_a_measurement_are_ignored) {
    using Word = TypeParam;
    Rig<Word> rig;
    // The hit and the end sign in front come while no measurement runs. They must leave no trace,
    // neither in the pipes nor in the count of channel 2 that the real measurement reports.
    const std::vector<Word> words{hit<Word>(2, 0, 5), sign<Word>(kEnd), sign<Word>(kStart), sign<Word>(kEnd)};
    rig.run(words);

    EXPECT_TRUE(rig.host.pipes.tdc.empty());
    EXPECT_EQ(rig.host.pipes.lines, (std::vector<std::string>{"start", "statistics", "end"}));
    EXPECT_EQ(rig.host.pipes.statistics[0].words[2], 0u);
    EXPECT_EQ(rig.host.eom.ends, 1);
}

TYPED_TEST(Dld2HRLoopWidths, the_word_after_a_subdevice_sign_is_dropped_even_when_it_is_a_sign) {
    using Word = TypeParam;
    Rig<Word> rig;
    // The first start is swallowed, so the hit with time 5 falls outside a measurement. After the
    // real start the hit with time 6 is swallowed too, which leaves 7 as the one event. Had the
    // first start been obeyed, 5 would show up as well.
    const std::vector<Word> words{
        sign<Word>(kSubdeviceFollows), sign<Word>(kStart), hit<Word>(2, 0, 5), sign<Word>(kStart),
        sign<Word>(kSubdeviceFollows), hit<Word>(2, 0, 6), hit<Word>(2, 0, 7), sign<Word>(kEnd)};
    rig.run(words);

    ASSERT_EQ(rig.host.pipes.tdc.size(), 1u);
    EXPECT_EQ(rig.host.pipes.tdc[0].time_data, 7u);
}

TYPED_TEST(Dld2HRLoopWidths, statistics_without_a_start_start_the_measurement_and_a_missing_end_is_forced) {
    using Word = TypeParam;
    Rig<Word> rig;
    std::vector<Word> words{sign<Word>(kStatBegin)};
    // 64 entries: a 64-bit word gives two.
    const size_t entries = 64 / (sizeof(Word) / 4);
    for (size_t i = 0; i < entries; ++i) words.push_back(sign<Word>(kStart)); // swallowed, not signs
    words.push_back(hit<Word>(4, 0, 1));                                      // not the end sign: one now
    words.push_back(hit<Word>(4, 0, 2));                                      // after the end: ignored
    rig.run(words);

    EXPECT_TRUE(rig.host.pipes.tdc.empty());
    EXPECT_EQ(rig.host.pipes.lines, (std::vector<std::string>{"start", "statistics", "end"}));
    EXPECT_EQ(rig.host.eom.ends, 1);
}

TYPED_TEST(Dld2HRLoopWidths, millisecond_ticks_are_handed_over) {
    using Word = TypeParam;
    Rig<Word> rig;
    // One tick comes before the start and one inside the measurement, as ticks are passed on
    // whether or not a measurement runs.
    rig.run({sign<Word>(kTick), sign<Word>(kStart), sign<Word>(kTick), sign<Word>(kEnd)});
    EXPECT_EQ(rig.host.pipes.lines, (std::vector<std::string>{"tick", "start", "tick", "statistics", "end"}));
}

// One choice of time source and debug level, with the time sums of the DLD events it must give, in
// order.
struct TimeCase {
    const char* name;
    int time_source;
    int debug_level;
    std::vector<int64_t> times;
};

// Group 3's ends: sum 100, sum difference (10 + 20) - (30 + 40) = -40. The
// three quads: sum 480, sum difference -160.
TEST(Dld2HRLoopTimes, the_event_time_comes_from_the_chosen_source) {
    const uint64_t group3[4] = {10, 20, 30, 40};
    // With source 0 the time is the quads' mean of 480, so group 3's hits must not count; with
    // source 1 it is group 3's own sum, 100. Debug level 5 gives one event per group instead, 500
    // apart from 2000 on and moved by the group's sum difference: 1840, 2340, 2840, and 3460 for
    // group 3.
    const TimeCase cases[] = {
        {"mean_of_the_three_quads", 0, 0, {480}},
        {"time_source_group", 1, 0, {100}},
        {"debug_view_of_three_groups", 0, 5, {2000 - 160, 2500 - 160, 3000 - 160}},
        {"debug_view_with_the_time_source", 1, 5, {2000 - 160, 2500 - 160, 3000 - 160, 3500 - 40}},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<uint32_t> rig;
        // Both settings go in before run(), which is where the loop is made.
        rig.host.keys.ints["2DDLDHR:TimeSource"] = c.time_source;
        rig.host.dump.debug_level = c.debug_level;
        std::vector<uint32_t> words{sign<uint32_t>(kStart)};
        // Group 3 is hit in each case, also where its time isn't used, so the expected times show
        // which source was taken.
        append(words, particle<uint32_t>(0, group3));
        words.push_back(sign<uint32_t>(kEnd));
        rig.run(words);

        std::vector<int64_t> times;
        for (const udps::DldEventRecord& e : rig.host.pipes.dld) times.push_back(e.sum);
        EXPECT_EQ(times, c.times);
        ASSERT_EQ(rig.host.pipes.statistics.size(), 1u);
        // However many debug events, one particle.
        EXPECT_EQ(rig.host.pipes.statistics[0].words[544 / 4], 1u);
    }
}

// The time sum of the particle is 480; a modulo of 3200 is a period of 100
// time bins.
TEST(Dld2HRLoopTimes, the_time_modulo_folds_the_shifted_sum) {
    struct Case {
        const char* name;
        int32_t time_shift;
        uint32_t time_modulo;
        int64_t time;
    };
    // The first case leaves 480 - 40 = 440, which folds to 40. The second needs a fold that rounds
    // down: -320 + 400 = 80, whereas the plain remainder of C++ would be -20. A modulo of zero
    // means no folding at all.
    const Case cases[] = {
        {"480 - 40", 10, 3200, 40},
        // 480 - 800 = -320 lies 80 bins into its period.
        {"a sum below four offsets folds from below zero", 200, 3200, 80},
        {"without a modulo a sum below four offsets stays below zero", 200, 0, -320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<uint32_t> rig;
        rig.host.placement.time_shift = c.time_shift;
        rig.host.placement.time_modulo = c.time_modulo;
        std::vector<uint32_t> words{sign<uint32_t>(kStart)};
        append(words, particle<uint32_t>(0));
        words.push_back(sign<uint32_t>(kEnd));
        rig.run(words);

        ASSERT_EQ(rig.host.pipes.dld.size(), 1u);
        EXPECT_EQ(rig.host.pipes.dld[0].sum, c.time);
    }
}

// Sets values whose plain 32-bit arithmetic would overflow: the width of the dif1 window, the sum
// of the two x offsets and four times the time shift. The run has to get through them and still
// deliver the hit.
TEST(Dld2HRLoopExtremes, extreme_windows_offsets_and_counter_widths_wrap_without_faults) {
    struct Case {
        const char* name;
        unsigned counter_length;
    };
    for (const Case& c : {Case{"no_counter_field", 0}, Case{"counter_of_the_whole_word", 64}}) {
        SCOPED_TRACE(c.name);
        Rig<uint64_t> rig;
        // Replaces the length the Rig filled in. Zero leaves the sign count at bit 0, so one
        // falling edge gives 1; 64 leaves no room above the field, so the count drops out and the
        // hit's own 0 remains.
        rig.host.input.start_counter_length = static_cast<uint8_t>(c.counter_length);
        rig.host.block.windows[0].time_dif1_min = INT32_MIN;
        rig.host.block.windows[0].time_dif1_max = INT32_MAX;
        rig.host.placement.x_offsets[0] = INT32_MAX;
        rig.host.placement.x_offsets[1] = INT32_MAX;
        rig.host.placement.time_shift = INT32_MIN;
        rig.host.placement.time_modulo = UINT32_MAX;
        rig.run({sign<uint64_t>(kStart), sign<uint64_t>(kFallingEdge), hit<uint64_t>(0, 0, 3), sign<uint64_t>(kEnd)});
        ASSERT_EQ(rig.host.pipes.tdc.size(), 1u);
        // Without a counter field the sign count is the whole start counter.
        EXPECT_EQ(rig.host.pipes.tdc[0].start_counter, c.counter_length == 0 ? 1u : 0u);
    }
}

TEST(Dld2HRLoopWatchdog, a_measurement_whose_stream_sends_only_nops_ends_at_the_65537th) {
    // Both sides of the limit: after 65536 Nops the measurement still runs, and one more ends it.
    for (const size_t nops : {size_t{65536}, size_t{65537}}) {
        SCOPED_TRACE(nops);
        Rig<uint32_t> rig;
        // The device started a measurement.
        rig.common.flag = 1;
        // The start is told through the shared block and not by a start sign, which is why the
        // expected lines hold no "start".
        rig.common.second_flags[0] = 0;
        rig.run(std::vector<uint32_t>(nops, sign<uint32_t>(kNop)));
        const bool ended = nops > 65536;
        EXPECT_EQ(rig.host.eom.ends, ended ? 1 : 0);
        const std::vector<std::string> handed_over{"statistics", "end"};
        EXPECT_EQ(rig.host.pipes.lines, ended ? handed_over : std::vector<std::string>());
        // A forced end also clears the shared flag; without one it stays set.
        EXPECT_EQ(rig.common.flag.load() != 0, !ended);
    }
}

// Hands out its pieces in turn; before a piece it runs what the device would
// have done meanwhile.
class SteppedProducer : public IBytesProducer {
public:
    struct Piece {
        std::vector<unsigned char> bytes;
        std::function<void()> before;
    };
    std::vector<Piece> pieces;

    uint64_t available() override { return 0; }
    int read(void* destination, size_t maximum, unsigned) override {
        // Steps over used-up pieces first, so a read never joins two pieces. A piece without bytes
        // is passed over here and its `before` never runs.
        while (next_ < pieces.size() && offset_ == pieces[next_].bytes.size()) {
            ++next_;
            offset_ = 0;
        }
        // The same code ScriptedProducer gives when its script has run out.
        if (next_ == pieces.size()) return -10;
        Piece& piece = pieces[next_];
        // Offset 0 marks the first read of a piece, so the action runs once, before any of its
        // bytes are handed out, even if the piece takes several reads.
        if (offset_ == 0 && piece.before) piece.before();
        const size_t n = std::min(maximum, piece.bytes.size() - offset_);
        std::memcpy(destination, piece.bytes.data() + offset_, n);
        offset_ += n;
        return static_cast<int>(n);
    }

private:
    size_t next_ = 0;
    size_t offset_ = 0;
};

// Swaps the producer alone; the other parts are those of HrTestHost, whose own `stream` isn't what
// producer() returns here.
class SteppedHost : public HrTestHost {
public:
    using HrTestHost::HrTestHost;
    SteppedProducer stepped;
    IBytesProducer& producer() override { return stepped; }
};

TEST(Dld2HRLoopWatchdog, the_nop_count_starts_again_at_every_end) {
    vocabulary::DLDCommonData common;
    SteppedHost host(common);
    host.input = input_format<uint32_t>();
    common.first_flags[0] = 0;
    // The device starts a measurement, which ends in the stream after 60,000
    // Nops; it starts the next one, whose stream stays idle for 60,000 more.
    auto device_starts = [&common] {
        // The same two shared words the Rig-based watchdog test sets to announce a measurement.
        common.flag = 1;
        common.second_flags[0] = 0;
    };
    std::vector<uint32_t> first(60000, sign<uint32_t>(kNop));
    // The start and end signs close the measurement in the ordinary way, below the limit of 65537
    // Nops.
    first.push_back(sign<uint32_t>(kStart));
    first.push_back(sign<uint32_t>(kEnd));
    host.stepped.pieces.push_back({loops_test::bytes_of(first), device_starts});
    host.stepped.pieces.push_back({loops_test::bytes_of(std::vector<uint32_t>(60000, sign<uint32_t>(kNop))),
                                   device_starts});
    dp::make_2ddldhr_loop(host, host, false)->run();

    // 60,000 Nops twice make 120,000, well past the limit. If the count ran on across the end, the
    // second measurement would be forced to its end too, giving two ends and a cleared flag.
    EXPECT_EQ(host.eom.ends, 1);
    EXPECT_EQ(common.flag.load(), 1);
}

} // namespace
