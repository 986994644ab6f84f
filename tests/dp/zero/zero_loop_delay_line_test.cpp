// Data processing zero on delay-line detectors: data words that carry
// positions, pairs of one-dimensional lines with their channel and bridge
// files, the debug time weights, and the older FLIM sign stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "LoopImage.h"
#include "SameEvents.h"
#include "Signs.h"
#include "ZeroTestHost.h"
#include "dp/loops/LoopTestHost.h"
#include "dp/zero/ZeroLoop.h"
#include "support/ScratchCurrentDirectory.h"
#include "udps/BufferPipeList.h"

using namespace zero_test;

namespace {


// Decodes the words as one block in a new loop, so no decoder state passes from one call to the
// next. The vector is taken by value because the loop gets a mutable pointer to it. The host must
// be fully set up before the call.
template <class Word>
void decode(ZeroTestHost& host, std::vector<Word> words) {
    dp::ZeroLoop<Word, dp::ZeroVariant::Zero> loop(host);
    loop.decode(reinterpret_cast<unsigned char*>(words.data()), words.size());
}

void measurement_started_by_device(ZeroTestHost& host) {
    host.shared.flag = 1;
    host.shared.first_flags[0] = 0;
    host.shared.second_flags[0] = 0;
}

// 32-bit delay-line words: dif1 (0, 10), dif2 (10, 10), sum (20, 12).
void word_device(ZeroTestHost& host, int type = vocabulary::kDevType2DDLD) {
    // Tests change single settings after this call, so that their values replace the ones set
    // here.
    host.settings.device_type = type;
    use_delay_line_words(host);
}

// Each field is cut to its width, so a dif of 1024 becomes 0. word(100, 200, 300) is 0x12C32064. A
// sum of 4095 with dif2 1023 and dif1 of 1008 or more would land at 0xFFFFFFF0 or above, among the
// signs, so test values must stay clear of that.
uint32_t word(uint32_t dif1, uint32_t dif2, uint32_t sum) {
    return (dif1 & 0x3FFu) | ((dif2 & 0x3FFu) << 10) | ((sum & 0xFFFu) << 20);
}

// 64-bit delay-line words: dif1 (0, 12), dif2 (12, 12), sum (24, 37),
// channel (61, 3).
void wide_word_device(ZeroTestHost& host, int type) {
    host.settings.device_type = type;
    zero_test::use_wide_delay_line_words(host);
}

// The sum is not masked: from 2^37 on it would spill into the channel bits. Below that the channel
// is 0.
uint64_t wide_word(uint32_t dif1, uint32_t dif2, uint64_t sum) {
    return uint64_t{dif1 & 0xFFFu} | (uint64_t{dif2 & 0xFFFu} << 12) | (sum << 24);
}

// The part of an event record that the position tests compare. The sum is signed and 64 bits wide,
// since extended sums exceed 32 bits.
struct Position {
    uint32_t dif1;
    uint32_t dif2;
    int64_t sum;
    // EXPECT_EQ on vectors of positions needs this operator, and the stream operator below lets a
    // failure print the values.
    bool operator==(const Position& o) const { return dif1 == o.dif1 && dif2 == o.dif2 && sum == o.sum; }
};

std::ostream& operator<<(std::ostream& os, const Position& p) {
    return os << "(" << p.dif1 << ", " << p.dif2 << ", " << p.sum << ")";
}

// Keeps the order of delivery, so a comparison with an expected list also checks the number and
// order of the events.
std::vector<Position> positions(const ZeroTestHost& host) {
    std::vector<Position> out;
    for (const udps::DldEventRecord& e : host.out.dld) out.push_back({e.dif1, e.dif2, e.sum});
    return out;
}

} // namespace

// Each row sends one word between a start and an end sign. An empty expected list means that the
// word must give no event, and the event count in the statistics must then be 0 as well.
TEST(ZeroLoopDelayLineWords, positions_and_sums_are_corrected_as_configured) {
    struct Case {
        const char* name;
        // A plain function pointer: a lambda converts to it only as long as it captures nothing.
        void (*configure)(ZeroTestHost&);
        uint32_t dif1, dif2, sum;
        std::vector<Position> expected;
    };
    const Case cases[] = {
        {"as read", [](ZeroTestHost&) {}, 100, 200, 300, {{100, 200, 300}}},
        {"data-word mode 4", [](ZeroTestHost& h) { h.settings.dld_words.data_word_mode = 4; }, 1, 2, 3, {{1, 2, 3}}},
        {"data-word mode 0 ignores the words",
         [](ZeroTestHost& h) { h.settings.dld_words.data_word_mode = 0; },
         1,
         2,
         3,
         {}},
        {"a dif below its threshold wraps",
         [](ZeroTestHost& h) {
             // The wrap width is an exponent, and each axis has its own: 10 + 2^10 = 1034 and 49 +
             // 2^11 = 2097.
             h.settings.dld_words.dif1_wrap_threshold = 50;
             h.settings.dld_words.dif1_wrap_width = 10;
             h.settings.dld_words.dif2_wrap_threshold = 50;
             h.settings.dld_words.dif2_wrap_width = 11;
         },
         10,
         49,
         7,
         {{1034, 2097, 7}}},
        {"a dif at its threshold does not wrap",
         [](ZeroTestHost& h) {
             // The comparison is strict: 50 is not below 50 and stays. dif2 has no threshold set
             // here and passes as read.
             h.settings.dld_words.dif1_wrap_threshold = 50;
             h.settings.dld_words.dif1_wrap_width = 10;
         },
         50,
         60,
         7,
         {{50, 60, 7}}},
        {"offsets after the wrap",
         [](ZeroTestHost& h) {
             // The dif offsets are subtracted: 10 wraps to 1034 and gives 1034 - 20 = 1014, and
             // 200 - 30 = 170.
             h.settings.dld_words.dif1_wrap_threshold = 50;
             h.settings.dld_words.dif1_wrap_width = 10;
             h.settings.dld_words.dif1_offset = 20;
             h.settings.dld_words.dif2_offset = 30;
         },
         10,
         200,
         7,
         {{1014, 170, 7}}},
        {"a dif1 of -1 is not delivered",
         [](ZeroTestHost& h) { h.settings.dld_words.dif1_offset = 6; },
         5,
         200,
         7,
         {}},
        {"a dif2 of -1 is not delivered",
         [](ZeroTestHost& h) { h.settings.dld_words.dif2_offset = 201; },
         5,
         200,
         7,
         {}},
        // x: 100 + (64 >> 1) + (5 >> 1); y: 200 + (-8 >> 2) + (12 >> 2).
        {"the pre-offsets and DLD:ShiftX/Y, each shifted by its binning",
         [](ZeroTestHost& h) {
             // Unlike the dif offsets, these values are added: 100 + 32 + 2 = 134 and 200 - 2 + 3
             // = 201.
             h.dld_block.offset_x = 64;
             h.dld_block.shift_x = 5;
             h.dld_block.binning.x = 1;
             h.dld_block.offset_y = -8;
             h.dld_block.shift_y = 12;
             h.dld_block.binning.y = 2;
         },
         100,
         200,
         7,
         {{134, 201, 7}}},
        // Values of the project's own fixtures that once were shift counts.
        {"shifts of 999 and -3 are offsets",
         [](ZeroTestHost& h) {
             // With no binning the shifts are added whole. 100 + 999 = 1099 shows that a position
             // may leave the range of its 10-bit field.
             h.dld_block.shift_x = 999;
             h.dld_block.shift_y = -3;
         },
         100,
         200,
         7,
         {{1099, 197, 7}}},
        {"simple sum above its offset",
         [](ZeroTestHost& h) {
             // Sum mode 1 subtracts the offset: 300 - 100 = 200, which is not negative and needs
             // no wrap.
             h.settings.dld_words.sum_mode = 1;
             h.settings.dld_words.sum_offset = 100;
             h.settings.dld_words.sum_wrap_width = 12;
         },
         1,
         2,
         300,
         {{1, 2, 200}}},
        {"simple sum below its offset wraps",
         [](ZeroTestHost& h) {
             // Mode 3 works like mode 1: 50 - 100 = -50, and one wrap of 2^12 makes it 4046.
             h.settings.dld_words.sum_mode = 3;
             h.settings.dld_words.sum_offset = 100;
             h.settings.dld_words.sum_wrap_width = 12;
         },
         1,
         2,
         50,
         {{1, 2, 4046}}},
        {"simple sums only in their modes",
         [](ZeroTestHost& h) {
             // The same offset and width as in the row above, but mode 2 leaves the sum at 50.
             h.settings.dld_words.sum_mode = 2;
             h.settings.dld_words.sum_offset = 100;
             h.settings.dld_words.sum_wrap_width = 12;
         },
         1,
         2,
         50,
         {{1, 2, 50}}},
        {"time binning", [](ZeroTestHost& h) { h.settings.timing.time_binning_shift = 2; }, 1, 2, 300, {{1, 2, 75}}},
        {"debug level 5 shows the sum difference",
         [](ZeroTestHost& h) { h.settings.debug_level = 5; },
         1,
         2,
         300,
         {{1, 2, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        word_device(host);
        // Runs after word_device(), so that a case can override the fields and modes it sets.
        c.configure(host);
        // The end sign is part of the check: it brings the reported end and the statistics that
        // are read below.
        decode<uint32_t>(host, {kStart, word(c.dif1, c.dif2, c.sum), kEnd});
        EXPECT_EQ(positions(host), c.expected);
        EXPECT_TRUE(host.out.tdc.empty());
        EXPECT_EQ(host.eom.ends, 1);
        // The event count of the statistics.
        EXPECT_EQ(host.out.statistics.words[136], c.expected.size());
    }
}

// Plain 2D delay-line words are decoded in runs, their positions
// transformed in one call per run, when no client word is wanted; with a
// client consumer they go word by word. Both must give the same events in
// the same order around the signs, with the transformation called in the
// same order, across the sum modes, wraps, offsets, binning, dropped
// negative positions, time tags and runs longer than a batch.
TEST(ZeroLoopDelayLineWords, plain_words_decode_alike_with_and_without_client_words) {
    struct Case {
        const char* name;
        void (*set)(ZeroTestHost&);
    };
    const Case cases[] = {
        {"default", [](ZeroTestHost&) {}},
        {"sum mode 1, offset and wrap",
         [](ZeroTestHost& h) {
             // Sums below 100 go through the wrap and the others do not, so one run mixes both
             // branches.
             h.settings.dld_words.sum_mode = 1;
             h.settings.dld_words.sum_offset = 100;
             h.settings.dld_words.sum_wrap_width = 12;
         }},
        {"sum mode 3", [](ZeroTestHost& h) { h.settings.dld_words.sum_mode = 3; }},
        {"binned sums", [](ZeroTestHost& h) { h.settings.timing.time_binning_shift = 2; }},
        {"position offsets",
         [](ZeroTestHost& h) {
             h.dld_block.offset_x = 40;
             h.dld_block.shift_x = 7;
             h.dld_block.binning.x = 1;
             h.dld_block.offset_y = -8;
         }},
        {"negative positions are dropped", [](ZeroTestHost& h) { h.settings.dld_words.dif1_offset = 600; }},
        {"wrapped differences",
         [](ZeroTestHost& h) {
             // dif1 values from 0 to 99 gain 1024 and the others stay, so neighbouring words of a
             // run take different branches.
             h.settings.dld_words.dif1_wrap_threshold = 100;
             h.settings.dld_words.dif1_wrap_width = 10;
         }},
        {"differences of 31 bits wrapped past 32",
         [](ZeroTestHost& h) {
             // The two fields overlap: dif1 takes the low 31 bits of the word and dif2 the high
             // 31. The wraps add 2^40 and 2^31, which a signed 32-bit value cannot hold, so both
             // ways of decoding must agree on wide intermediate values too.
             h.settings.input.dif1_length = 31;
             h.settings.input.dif2_offset = 1;
             h.settings.input.dif2_length = 31;
             h.settings.dld_words.dif1_wrap_threshold = 1 << 30;
             h.settings.dld_words.dif1_wrap_width = 40;
             h.settings.dld_words.dif2_wrap_threshold = 1 << 20;
             h.settings.dld_words.dif2_wrap_width = 31;
             h.settings.dld_words.dif2_offset = -7;
         }},
        {"a difference of the whole word", [](ZeroTestHost& h) { h.settings.input.dif1_length = 32; }},
        {"a sum field with bits above it",
         [](ZeroTestHost& h) {
             // The sum takes bits 6 to 14. Bits 15 to 31 still hold data and must be masked off,
             // not just shifted down.
             h.settings.input.sum_offset = 6;
             h.settings.input.sum_length = 9;
         }},
        {"time tags extended",
         [](ZeroTestHost& h) {
             // The tag field starts at bit 32, just above a 32-bit word, and the mode is one that
             // extends tags. Both ways must still give the same time tags.
             h.settings.input.time_tag_offset = 32;
             h.settings.input.time_tag_length = 16;
             h.settings.time_tag_mode = 2;
         }},
    };
    std::vector<uint32_t> words{kStart, kMasterRst};
    // The factors are odd, so each field runs through its whole range. No word made here can pass
    // for a sign: that needs sum 4095 and dif2 1023, but 91 is 7 * 13, so where k * 13 % 4096 is
    // 4095, k * 91 % 1024 is 1017.
    auto add = [&](uint32_t from, uint32_t n) {
        for (uint32_t k = from; k < from + n; ++k) words.push_back(word(k * 37 % 1024, k * 91 % 1024, k * 13 % 4096));
    };
    add(0, 300);
    words.push_back(kSignCounterFalling);
    add(300, 50);
    words.push_back(kSignCounterRising);
    add(350, 20);
    words.push_back(kTick);
    add(370, 140);
    // Signs at every place within four words.
    for (uint32_t k = 0; k < 4; ++k) {
        // The first pass adds no words, so its sign follows the 140 words above. The next passes
        // put 1, 2 and 3 words between signs, runs too short to fill a group of four.
        add(510 + 10 * k, k);
        words.push_back(kTick);
    }
    // The end of measure, the lowest sign, within four words too.
    add(550, 6);
    words.push_back(kEndOfMeasure);
    add(600, 40);
    words.push_back(kEnd);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost runs;
        ZeroTestHost single;
        for (ZeroTestHost* h : {&runs, &single}) {
            word_device(*h);
            c.set(*h);
            // With a drift the positions move from call to call, so a transformation called out of
            // order changes the events and not just the list of calls.
            h->transform.drift = 1;
        }
        single.with_consumer = true;
        decode<uint32_t>(runs, words);
        decode<uint32_t>(single, words);

        // Keeps two nearly empty results from passing as equal. Even the row that drops dif1 below
        // 600 keeps about 230 of the 562 words.
        EXPECT_GT(runs.out.dld.size(), 100u);
        // The records alone would not show whether events and signs changed places, so the
        // sequence, the operations and the transformation calls are compared as well.
        expect_same_events(runs.out.dld, single.out.dld);
        EXPECT_EQ(runs.out.sequence, single.out.sequence);
        EXPECT_EQ(runs.out.ops, single.out.ops);
        EXPECT_EQ(runs.transform.calls, single.transform.calls);
        EXPECT_EQ(runs.event_count, single.event_count);
    }
}

// While an image is the only pipe that takes events, plain words of a
// measurement are binned straight through its stage, without event
// records; beside a second image they go as records. The image must come
// out the same, with the same count and transformation calls, across
// dropped negative positions, offsets, binned sums, a channel filter, a
// time window, a modulo fold, moving positions and words outside a
// measurement.
TEST(ZeroLoopDelayLineWords, an_image_binned_through_its_stage_equals_the_image_of_the_records) {
    struct Case {
        const char* name;
        void (*set)(ZeroTestHost&);
        void (*image)(zk_pipe_dld_image_params_t&);
        // Whether the image must hold counts at all. Without it, two empty images would pass as
        // equal.
        bool binned;
    };
    const Case cases[] = {
        {"as read", [](ZeroTestHost&) {}, [](zk_pipe_dld_image_params_t&) {}, true},
        {"negative positions dropped, offsets",
         [](ZeroTestHost& h) {
             h.settings.dld_words.dif1_offset = 600;
             h.dld_block.offset_y = -8;
             h.dld_block.shift_y = 7;
             h.dld_block.binning.y = 1;
         },
         [](zk_pipe_dld_image_params_t&) {}, true},
        {"negative positions of either axis dropped, some of four at a time",
         [](ZeroTestHost& h) {
             // dif1 below 300 and dif2 below 700 are dropped. The two conditions fall on different
             // words, so groups of four can be partly dropped for either reason.
             h.settings.dld_words.dif1_offset = 300;
             h.settings.dld_words.dif2_offset = 700;
         },
         [](zk_pipe_dld_image_params_t&) {}, true},
        {"positions moved call by call", [](ZeroTestHost& h) { h.transform.drift = 1; },
         [](zk_pipe_dld_image_params_t&) {}, true},
        {"binned sums folded into a time window", [](ZeroTestHost& h) { h.settings.timing.time_binning_shift = 2; },
         [](zk_pipe_dld_image_params_t& i) {
             // Binning by 2 bits leaves sums of at most 4095 >> 2 = 1023. They are folded first,
             // and the window then takes 150 time bins from 50 on.
             i.modulo = 32 * 250;
             i.roi_offset.t = 50;
             i.roi_size.t = 150;
         },
         true},
        {"the run's channel passes", [](ZeroTestHost&) {}, [](zk_pipe_dld_image_params_t& i) { i.channel = 0; },
         true},
        {"another channel bins nothing", [](ZeroTestHost&) {}, [](zk_pipe_dld_image_params_t& i) { i.channel = 1; },
         false},
        {"folded times, sum mode 1", [](ZeroTestHost& h) { h.settings.dld_words.sum_mode = 1; },
         [](zk_pipe_dld_image_params_t& i) {
             i.modulo = 32 * 1000;
             i.roi_offset.t = 10;
             i.roi_size.t = 700;
         },
         true},
        {"binned axes", [](ZeroTestHost&) {},
         [](zk_pipe_dld_image_params_t& i) {
             // 3 and 5 are no powers of two, so these positions cannot be binned by a bit shift.
             // The region offset also cuts off events at the low edges.
             i.binning = {3, 5, 1};
             i.roi_offset = {20, 10, 0};
         },
         true},
        {"time tags: records only",
         [](ZeroTestHost& h) {
             // Extended time tags keep the words off the stage, so both hosts go through records
             // here and must still agree.
             h.settings.input.time_tag_offset = 32;
             h.settings.input.time_tag_length = 16;
             h.settings.time_tag_mode = 2;
         },
         [](zk_pipe_dld_image_params_t&) {}, true},
    };
    std::vector<uint32_t> words;
    auto add = [&](uint32_t from, uint32_t n) {
        for (uint32_t k = from; k < from + n; ++k) words.push_back(word(k * 37 % 1024, k * 91 % 1024, k * 13 % 4096));
    };
    // Words before the first start wait as records for its image.
    add(0, 30);
    words.push_back(kStart);
    words.push_back(kMasterRst);
    add(30, 300);
    words.push_back(kSignCounterFalling);
    add(330, 50);
    words.push_back(kTick);
    for (uint32_t k = 0; k < 4; ++k) {
        add(400 + 10 * k, k);
        words.push_back(kSignCounterRising);
    }
    // The pair of differences repeats every 1024 words, so this run hits each of its positions
    // about 32 times and the cells have to add up, not just be set.
    add(450, 33000);
    // The 70 words that follow lie between this end and the next start, outside a measurement. The
    // second start then opens a second image.
    words.push_back(kEndOfMeasure);
    add(40000, 70);
    words.push_back(kStart);
    add(40100, 900);
    words.push_back(kEnd);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zk_pipe_dld_image_params_t image{};
        image.depth = ZK_DEPTH_U32;
        // With -1 no channel is filtered out. The rows with 0 and 1 show that these events carry
        // channel 0.
        image.channel = -1;
        image.binning = {2, 2, 1};
        // Two positions per bin put 0 to 1023 into bins 0 to 511, so 600 bins hold each position
        // as read. The time range is open.
        image.roi_size = {600, 600, ~uint64_t{0}};
        // Comes after the defaults, so that a case changes just the parameters it is about.
        c.image(image);
        // Both images get the same parameters and differ in the flag alone, which decides the path
        // the words take. They are declared before the hosts, which keep pointers to their
        // outputs, and so outlive them.
        LoopImage staged(image, false);
        LoopImage recorded(image, true);
        ZeroTestHost staging;
        ZeroTestHost recording;
        for (ZeroTestHost* h : {&staging, &recording}) {
            word_device(*h);
            c.set(*h);
            measurement_started_by_device(*h);
        }
        staging.output_to = &staged.output();
        recording.output_to = &recorded.output();
        decode<uint32_t>(staging, words);
        decode<uint32_t>(recording, words);

        const std::vector<uint32_t> from_stage = staged.images();
        const std::vector<uint32_t> from_records = recorded.images();
        uint64_t total = 0;
        for (uint32_t cell : from_records) total += cell;
        EXPECT_EQ(total != 0, c.binned);
        // The stream has two starts and so gives two images, each with one cell per position bin
        // of the region.
        EXPECT_EQ(from_stage.size(), 2 * size_t{image.roi_size.x} * image.roi_size.y);
        // Compares all cells in order. A failure reports just false, without naming the cell that
        // differs.
        EXPECT_TRUE(from_stage == from_records);
        EXPECT_EQ(staging.event_count, recording.event_count);
        EXPECT_EQ(staging.transform.calls, recording.transform.calls);
    }
}

// The reset sign before the word must raise the count in the record to 1. The client word equals
// the input word, as no correction is set.
TEST(ZeroLoopDelayLineWords, events_reach_the_client_words_with_the_master_reset_count) {
    ZeroTestHost host;
    word_device(host);
    host.with_consumer = true;
    decode<uint32_t>(host, {kStart, 0xFFFFFFF1u, word(100, 200, 300), kEnd});
    std::vector<uint32_t> events;
    // The client also receives signs. Values from 0xFFFFFFF0 up are left out, so that the event
    // words remain.
    for (uint32_t w : host.consumer.words32)
        if (w < 0xFFFFFFF0u) events.push_back(w);
    EXPECT_EQ(events, std::vector<uint32_t>{word(100, 200, 300)});
    ASSERT_EQ(host.out.dld.size(), 1u);
    EXPECT_EQ(host.out.dld[0].master_rst_counter, 1u);
}

// As for TDC hits: the fields a run's events share follow the master reset
// and subdevice signs between runs longer than a run.
TEST(ZeroLoopDelayLineWords, events_carry_the_subdevice_and_reset_count_of_their_place_in_the_stream) {
    ZeroTestHost host;
    word_device(host);
    constexpr uint32_t kEvents = 200;
    // k stays below 200, so dif2 runs from 1000 down to 801 and fits its 10 bits. The small sum of
    // 7 keeps the words far from the signs.
    decode<uint32_t>(host, runs_around_reset_and_subdevice(kEvents, [](uint32_t k) { return word(k, 1000 - k, 7); }));
    // Must stop the test on a mismatch: with more events, k / kEvents would index past the three
    // sides below.
    ASSERT_EQ(host.out.dld.size(), 3 * kEvents);
    for (size_t k = 0; k < host.out.dld.size(); ++k) {
        const udps::DldEventRecord& e = host.out.dld[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(e.subdevice, kResetSides[k / kEvents].subdevice);
        EXPECT_EQ(e.master_rst_counter, kResetSides[k / kEvents].master_reset);
        EXPECT_EQ(e.dif1, k % kEvents);
        EXPECT_EQ(e.dif2, 1000 - k % kEvents);
        // No fields are configured for these four values, so they must be 0 in each event and not
        // keep something from an earlier one.
        EXPECT_EQ(e.start_counter, 0u);
        EXPECT_EQ(e.time_tag, 0u);
        EXPECT_EQ(e.adc, 0u);
        EXPECT_EQ(e.signal_bit, 0u);
    }
}

TEST(ZeroLoopDelayLineWords, extended_sums_of_32_bit_words_count_their_wraps) {
    // With the extended time range, words with bit 31 clear carry the sum's
    // high part; the sums then wrap at 2^38, and late words from before a
    // wrap keep their epoch.
    ZeroTestHost host;
    word_device(host);
    host.settings.timing.extended_time_range = true;
    // 0x810 is also the low part of the sum. Its top bit lands in bit 31 of the word, which marks
    // the word as an event and not as a high part.
    const uint32_t field = 0x810; // bit 31 of the word set: an event word
    // Drops the 12 bits that the event word carries itself: 0x2800000000 becomes 0x02800000. As
    // the values stay below 2^38, the result stays below 2^26 and its bit 31 is clear.
    auto prefix = [](uint64_t high) { return static_cast<uint32_t>(high >> 12); };
    struct Step {
        uint64_t high;
        uint64_t expected;
    };
    const uint64_t e38 = uint64_t{1} << 38;
    // Each step depends on the ones before it. 0x3F00000000 comes twice: the first time it is late
    // and stays in epoch 0, but after 0x1800000000 has moved the late epoch on, the same value
    // belongs to epoch 1.
    const Step steps[] = {
        {0x2800000000, 0x2800000000},           // high half first: epoch 0
        {0x0100000000, 0x0100000000 + e38},     // wrapped below 2^36: epoch 1
        {0x3F00000000, 0x3F00000000},           // a late word from before the wrap
        {0x0100001000, 0x0100001000 + e38},     // after the wrap again
        {0x1800000000, 0x1800000000 + e38},     // the late epoch follows
        {0x3F00000000, 0x3F00000000 + e38},     // high half of epoch 1
        {0x0000001000, 0x0000001000 + 2 * e38}, // the next wrap
    };
    std::vector<uint32_t> words{kStart};
    std::vector<Position> expected;
    for (const Step& s : steps) {
        // The high part must come right before its event word, which is completed with it.
        words.push_back(prefix(s.high));
        words.push_back(word(3, 4, field));
        expected.push_back({3, 4, static_cast<int64_t>(s.expected | field)});
    }
    decode<uint32_t>(host, words);
    EXPECT_EQ(positions(host), expected);
}

TEST(ZeroLoopDelayLineWords, a_new_measurement_starts_its_sums_from_epoch_zero) {
    ZeroTestHost host;
    word_device(host);
    host.settings.timing.extended_time_range = true;
    // The high parts stand for 0x2800000000 and 0x0100000000. The second one counts a wrap in the
    // first measurement, but after the end and the new start the same two words must give epoch 0.
    decode<uint32_t>(host, {kStart, 0x02800000u, word(3, 4, 0x800), 0x00100000u, word(3, 4, 0x800), kEnd, kStart,
                            0x00100000u, word(3, 4, 0x800), kEnd});
    ASSERT_EQ(host.out.dld.size(), 3u);
    EXPECT_EQ(host.out.dld[1].sum, static_cast<int64_t>(0x0100000800 + (uint64_t{1} << 38)));
    EXPECT_EQ(host.out.dld[2].sum, 0x0100000800);
}

TEST(ZeroLoopDelayLineWords, sign_counter_epochs_extend_the_sum_or_the_start_counter) {
    struct Case {
        const char* name;
        bool start_counter;
        uint32_t sum;
        uint64_t expected_sum;
        uint64_t expected_start_counter;
    };
    // Epoch 2 after two falling edges, latch 1 from the rising edge between.
    const Case cases[] = {
        {"sum with its top bit clear takes the epoch", false, 0x005, 0x005 + (2u << 12), 0},
        {"sum with its top bit set takes the latch", false, 0x805, 0x805 + (1u << 12), 0},
        // Start counter (28, 4): sum (20, 8).
        {"start counter with its top bit clear", true, 0x305, 0x05, 3 + (2u << 4)},
        {"start counter with its top bit set", true, 0xB05, 0x05, 0xB + (1u << 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        word_device(host);
        // The sum shrinks to 8 bits and its upper 4 become the start counter: 0x305 splits into
        // counter 3 and sum 5. The epoch then goes above the counter, 3 + 2 * 16 = 35, and the sum
        // stays 5.
        if (c.start_counter) {
            host.settings.input.sum_length = 8;
            host.settings.input.start_counter_offset = 28;
            host.settings.input.start_counter_length = 4;
        }
        // The first falling edge makes the epoch 1, the rising edge latches that 1, and the second
        // falling edge makes the epoch 2. In another order, latch and epoch could be equal and the
        // rows would not tell them apart.
        decode<uint32_t>(host, {kStart, kSignCounterFalling, kSignCounterRising, kSignCounterFalling,
                                word(3, 4, c.sum), kEnd});
        ASSERT_EQ(host.out.dld.size(), 1u);
        EXPECT_EQ(host.out.dld[0].sum, static_cast<int64_t>(c.expected_sum));
        EXPECT_EQ(host.out.dld[0].start_counter, c.expected_start_counter);
    }
}

TEST(ZeroLoopDelayLineWords, wide_words_give_quadrant_and_layer_from_the_sum) {
    struct Case {
        int type;
        uint64_t sum;
        bool second_layer;
        int quadrant;
        uint32_t dif1;
    };
    // x pre-offset 64 and DLD:ShiftX 8: only the first layer takes the
    // pre-offset, both take the shift.
    const Case cases[] = {
        {vocabulary::kDevType8SDLD, 0b000, false, 0, 172}, {vocabulary::kDevType8SDLD, 0b001, true, 4, 108},
        {vocabulary::kDevType8SDLD, 0b110, false, 3, 172}, {vocabulary::kDevType8SDLD, 0b111, true, 7, 108},
        {vocabulary::kDevType4QDLD, 0b110, false, 2, 172}, {vocabulary::kDevType2DDLD, 0b111, false, -1, 172},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " sum " << c.sum);
        ZeroTestHost host;
        wide_word_device(host, c.type);
        host.dld_block.offset_x = 64;
        host.dld_block.shift_x = 8;
        decode<uint64_t>(host, {0xFFFFFFFFFFFFFFFCull, wide_word(100, 200, c.sum)});
        ASSERT_EQ(host.out.dld.size(), 1u);
        EXPECT_EQ(host.out.dld[0].dif1, c.dif1);
        EXPECT_EQ(host.out.dld[0].dif2, 200u);
        // The layer and quadrant bits are read from the sum but stay in it.
        EXPECT_EQ(host.out.dld[0].sum, static_cast<int64_t>(c.sum));
        ASSERT_EQ(host.transform.calls.size(), 1u);
        EXPECT_EQ(host.transform.calls[0], std::make_pair(c.second_layer, c.quadrant));
    }
}

namespace {

// A 1D delay-line device on TDC words (channel in the top 4 bits).
void line_device(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType1DDLD;
    // The window minimum is subtracted from the time difference, so differences from -100 up
    // become positions from 0 up.
    host.dld_block.windows[0].time_dif1_min = -100;
    host.dld_block.windows[0].time_dif1_max = 100;
    host.dld_block.windows[0].time_dif2_min = 0;
}

// Both ends of one line: the pair gives dif1 = 30 + 100 (the window minimum).
void add_pair(std::vector<uint32_t>& words, uint32_t first, uint32_t second) {
    words.push_back(hit(first, 1000));
    words.push_back(hit(second, 1030));
}

// A line without events has no entry, so the size of the map is the number of lines that were hit.
std::map<uint32_t, size_t> events_per_line(const ZeroTestHost& host) {
    std::map<uint32_t, size_t> lines;
    for (const udps::DldEventRecord& e : host.out.dld) ++lines[e.dif2];
    return lines;
}

} // namespace

TEST(ZeroLoopLinePairs, a_pair_of_line_ends_gives_its_line_and_time_difference) {
    ZeroTestHost host;
    line_device(host);
    std::vector<uint32_t> words{kStart};
    add_pair(words, 6, 7);
    words.push_back(kEnd);
    decode<uint32_t>(host, words);
    // The two hits are still delivered as TDC events beside the pair they form.
    EXPECT_EQ(host.out.tdc.size(), 2u);
    ASSERT_EQ(host.out.dld.size(), 1u);
    EXPECT_EQ(host.out.dld[0].dif1, 130u);
    EXPECT_EQ(host.out.dld[0].dif2, 3u);
    EXPECT_EQ(host.out.dld[0].sum, 2030);
}

TEST(ZeroLoopLinePairs, channel_and_bridge_files_place_lines_and_fill_a_dead_one) {
    // Must come before the files are written, as they are named by relative paths.
    ScratchCurrentDirectory scratch;
    // Physical channels 0 and 1 are logical 2 and 3 (line 1), 2 and 3 are
    // logical 0 and 1 (line 0); line 2 is dead.
    std::ofstream("channels.txt") << "2, 3, 0, 1\n";
    // The temporary stream closes the file at the end of the statement, so its text is on disk
    // before decode() runs.
    std::ofstream("bridge.txt") << "2\n";
    ZeroTestHost host;
    host.config.insert_if_absent("TDC:channelfile", "channels.txt");
    host.config.insert_if_absent("TDC:bridgechannelfile", "bridge.txt");
    line_device(host);
    std::vector<uint32_t> words{kStart};
    for (int k = 0; k < 100; ++k) add_pair(words, 0, 1);
    for (int k = 0; k < 20; ++k) add_pair(words, 2, 3);
    for (int k = 0; k < 10; ++k) add_pair(words, 4, 5);
    words.push_back(kEnd);
    decode<uint32_t>(host, words);
    // 130 pairs make 260 hits. Filling the dead line adds delay-line events but no TDC events.
    EXPECT_EQ(host.out.tdc.size(), 260u);
    const std::map<uint32_t, size_t> lines = events_per_line(host);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.at(0), 20u);
    EXPECT_EQ(lines.at(1), 100u);
    // Line 1's events are copied into the dead line with probability 1/2.
    EXPECT_GT(lines.at(2), 10u);
    // The copies are random, so the bounds are wide: about 50 of 100 events are expected. The
    // lower bound of 10 is the number of pairs sent on the dead line itself, so passing it needs
    // copies.
    EXPECT_LT(lines.at(2), 90u);
    for (const udps::DldEventRecord& e : host.out.dld) EXPECT_EQ(e.dif1, 130u);
}

TEST(ZeroLoopTimeWeights, one_dimensional_lines_report_their_counters_in_debug_mode) {
    struct Case {
        const char* name;
        int debug_level;
        bool data_words;
        size_t weights;
    };
    const Case cases[] = {
        {"no debug level", 0, false, 0},
        // 32 statistics values, 2048 edge counts, 512 pair counts.
        {"hits", 1, false, 32 + 2048 + 512},
        // 32 statistics values, 256 pair counts.
        {"data words", 1, true, 32 + 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        line_device(host);
        host.settings.debug_level = c.debug_level;
        // Comes after line_device() and replaces the TDC input with delay-line words, while the
        // type stays one-dimensional.
        if (c.data_words) word_device(host, vocabulary::kDevType1DDLD);
        std::vector<uint32_t> words{kStart};
        if (!c.data_words) add_pair(words, 2, 3);
        words.push_back(kStatBegin);
        // 64 values, though just 32 of them are reported: 1016 to 1031 and 1048 to 1063 must not
        // appear.
        for (uint32_t k = 0; k < 64; ++k) words.push_back(1000 + k);
        words.push_back(kEnd);
        decode<uint32_t>(host, words);
        // Must stop the test on a wrong size, as fixed indexes are read below. Entries are found
        // by index, since the keys of the pair counts run from 1600 to 2111 and overlap the
        // statistics keys from 2000 on.
        ASSERT_EQ(host.out.time_weights.size(), c.weights);
        if (c.weights == 0) continue;
        const auto& w = host.out.time_weights;
        // Statistics values 0 to 15 and 32 to 47 at 2000 + the logical channel.
        EXPECT_EQ(w[0], std::make_pair(2000u, 1000u));
        EXPECT_EQ(w[15], std::make_pair(2015u, 1015u));
        EXPECT_EQ(w[16], std::make_pair(2016u, 1032u));
        EXPECT_EQ(w[31], std::make_pair(2031u, 1047u));
        if (c.data_words) {
            // No data words were sent, so the pair counts, with keys 600 to 855, are reported as
            // zeros.
            EXPECT_EQ(w[32], std::make_pair(600u, 0u));
            EXPECT_EQ(w.back(), std::make_pair(855u, 0u));
            continue;
        }
        // One hit on channels 2 and 3, one pair on line 1.
        EXPECT_EQ(w[32 + 2], std::make_pair(2u, 1u));
        EXPECT_EQ(w[32 + 3], std::make_pair(3u, 1u));
        EXPECT_EQ(w[32 + 4], std::make_pair(4u, 0u));
        EXPECT_EQ(w[32 + 2048 + 1], std::make_pair(1601u, 1u));
        EXPECT_EQ(w.back(), std::make_pair(1600u + 511u, 0u));
    }
}

TEST(ZeroLoopTimeWeights, the_counters_restart_after_each_measurement) {
    ZeroTestHost host;
    line_device(host);
    host.settings.debug_level = 1;
    std::vector<uint32_t> words{kStart};
    add_pair(words, 2, 3);
    words.push_back(kEnd);
    // The second measurement has no hits, so a count left over from the first would show up in its
    // weights.
    words.push_back(kStart);
    words.push_back(kEnd);
    decode<uint32_t>(host, words);
    const size_t per_measurement = 32 + 2048 + 512;
    ASSERT_EQ(host.out.time_weights.size(), 2 * per_measurement);
    EXPECT_EQ(host.out.time_weights[32 + 2048 + 1].second, 1u);
    // The same entry as above, one whole report further on: 1 in the first measurement and 0 in
    // the second.
    EXPECT_EQ(host.out.time_weights[per_measurement + 32 + 2048 + 1].second, 0u);
    EXPECT_EQ(host.out.time_weights[per_measurement + 32 + 2].second, 0u);
}

namespace {

// A FLIM device whose input has no time-data field: the older sign stream.
void older_flim_device(ZeroTestHost& host, int data_word_mode) {
    host.settings.device_type = vocabulary::kDevTypeFLIM;
    host.settings.input.time_data_length = 0;
    host.settings.dld_words.data_word_mode = data_word_mode;
}

} // namespace

TEST(ZeroLoopOlderFlimSigns, idle_bytes_in_data_words_count_as_nops) {
    // One row fills the stream with a filler word and ends it with one more word, which decides
    // whether the count of Nops passes 65,536.
    struct Case {
        const char* name;
        int data_word_mode;
        uint32_t filler; // 32,768 of these (65,536 Nop signs)
        uint32_t last;   // then this one
        bool handed_over;
        int ends_reported;
    };
    const Case cases[] = {
        // Two idle bytes per word: 65,536 Nops, the last word's makes 65,537.
        {"data words in mode 1", 1, 0x00FEFE00, 0x000000FE, true, 0},
        {"the last word one Nop short", 1, 0x00FEFE00, 0x00000000, false, 0},
        {"data words in other modes", 0, 0x00FEFE00, 0x000000FE, false, 0},
        {"the half-word filler is no data word", 1, 0xFFFEFFFF, 0xFFFEFFFF, false, 0},
        {"Nop signs report the end", 0, kNop, kNop, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        older_flim_device(host, c.data_word_mode);
        // These streams hold no start sign, so the measurement has to be running before the first
        // word.
        measurement_started_by_device(host);
        // A Nop sign counts once and 0x00FEFE00 twice, so both lengths bring the count to exactly
        // 65,536, one short of the hand-over.
        std::vector<uint32_t> words(c.filler == kNop ? 65536 : 32768, c.filler);
        words.push_back(c.last);
        decode<uint32_t>(host, words);
        EXPECT_EQ(host.out.ops,
                  c.handed_over ? (std::vector<std::string>{"statistics", "end"}) : std::vector<std::string>{});
        // Nops from data words hand the measurement over without reporting an end, while Nop signs
        // do both.
        EXPECT_EQ(host.eom.ends, c.ends_reported);
        EXPECT_TRUE(host.out.dld.empty());
        EXPECT_TRUE(host.out.tdc.empty());
    }
}

TEST(ZeroLoopOlderFlimSigns, a_start_and_an_end_hand_over_one_measurement) {
    ZeroTestHost host;
    older_flim_device(host, 1);
    measurement_started_by_device(host);
    // The end before the start and the second one after it must have no effect, so that one start
    // and one end remain. 0x12345678 has no 0xFE byte and adds no Nops.
    decode<uint32_t>(host, {kEnd, kStart, 0x12345678, kEnd, kEnd});
    EXPECT_EQ((std::vector<std::string>{"start", "statistics", "end"}), host.out.ops);
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(ZeroLoopOlderFlimSigns, a_block_ending_in_four_fillers_shifts_the_stream_by_half_a_word) {
    struct Case {
        const char* name;
        uint32_t before_last_three;
        int ends;
    };
    // The next block holds an end sign two bytes in: it lines up only
    // behind the carried upper half (0xFFFE) of the last filler.
    const Case cases[] = {{"four fillers", 0xFFFEFFFF, 1}, {"three fillers", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        older_flim_device(host, 1);
        // Six words, so the last index is 5 and the block is long enough for the rule. The third
        // word decides whether it ends in three or four fillers.
        host.stream.add_piece(loops_test::bytes_of(std::vector<uint32_t>{kStart, 0, c.before_last_three, 0xFFFEFFFF,
                                                                         0xFFFEFFFF, 0xFFFEFFFF}));
        // Behind the carried bytes FE FF, the block reads as 0x0000FFFE and then 0xFFFFFFFF, the
        // end sign. Without them it reads as 0xFFFF0000 and 0x0000FFFF, and no end is found.
        host.stream.add_piece({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
        dp::ZeroLoop<uint32_t, dp::ZeroVariant::Zero> loop(host);
        // run() takes both pieces from the host's stream in one loop. Two calls of decode() would
        // each build a new loop and lose the half word between them.
        loop.run();
        EXPECT_EQ(host.eom.ends, c.ends);
    }
}
