// Data processing zero and 2 fed with hand-made word blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "SameEvents.h"
#include "Signs.h"
#include "ZeroTestHost.h"
#include "dp/zero/LookAheadDepth.h"
#include "dp/zero/ZeroLoop.h"

using namespace zero_test;

namespace {


template <class Word, dp::ZeroVariant V = dp::ZeroVariant::Zero>
void decode(ZeroTestHost& host, std::vector<Word> words) {
    dp::ZeroLoop<Word, V> loop(host);
    loop.decode(reinterpret_cast<unsigned char*>(words.data()), words.size());
}

// The flags as the device leaves them at a start.
void measurement_started_by_device(ZeroTestHost& host) {
    host.shared.flag = 1;
    host.shared.first_flags[0] = 0;
    host.shared.second_flags[0] = 0;
}

} // namespace

TEST(ZeroLoopTdcWords, each_hit_gives_a_tdc_event_with_the_master_reset_count) {
    ZeroTestHost host;
    decode<uint32_t>(host, {kStart, kMasterRst, kMasterRst, hit(3, 1000), hit(5, 77), kEnd});
    ASSERT_EQ(host.out.tdc.size(), 2u);
    EXPECT_EQ(host.out.tdc[0].channel, 3u);
    EXPECT_EQ(host.out.tdc[0].time_data, 1000u);
    EXPECT_EQ(host.out.tdc[0].master_rst_counter, 2u);
    EXPECT_EQ(host.out.tdc[1].channel, 5u);
    EXPECT_EQ(host.out.tdc[1].time_data, 77u);
    EXPECT_EQ((std::vector<std::string>{"start", "statistics", "end"}), host.out.ops);
    EXPECT_EQ(host.eom.ends, 1);
}

// The fields a run's hits share change only at signs: hits on both sides
// of a master reset and of a subdevice number, each side longer than a run,
// carry their own side's values and nothing left from the other.
TEST(ZeroLoopTdcWords, hits_carry_the_subdevice_and_reset_count_of_their_place_in_the_stream) {
    ZeroTestHost host;
    constexpr uint32_t kHits = 200;
    decode<uint32_t>(host, runs_around_reset_and_subdevice(kHits, [](uint32_t k) { return hit(k % 8, k + 1); }));
    ASSERT_EQ(host.out.tdc.size(), 3 * kHits);
    for (size_t k = 0; k < host.out.tdc.size(); ++k) {
        const udps::TdcEventRecord& e = host.out.tdc[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(e.subdevice, kResetSides[k / kHits].subdevice);
        EXPECT_EQ(e.master_rst_counter, kResetSides[k / kHits].master_reset);
        EXPECT_EQ(e.channel, k % kHits % 8);
        EXPECT_EQ(e.time_data, k % kHits + 1);
        EXPECT_EQ(e.start_counter, 0u);
        EXPECT_EQ(e.time_tag, 0u);
    }
}

TEST(ZeroLoopTdcWords, the_event_count_grows_once_per_event_whatever_consumers_exist) {
    struct Case {
        const char* name;
        bool buffer;
        bool consumer;
    };
    for (const Case& c : {Case{"none", false, false}, Case{"buffer", true, false}, Case{"consumer", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        std::vector<uint32_t> client(64);
        if (c.buffer) {
            ASSERT_EQ(host.words.set(client.data(), 64, host.settings.output), 0);
        }
        host.with_consumer = c.consumer;
        decode<uint32_t>(host, {kStart, hit(1, 10), hit(2, 20), hit(3, 30), kEnd});
        // Event count of thread 0 in the statistics block, and the device's.
        EXPECT_EQ(host.out.statistics.words[136], 3u);
        EXPECT_EQ(host.event_count, 3u);
    }
}

// Plain TDC hits between two signs take a shorter road when no client word
// is wanted. With a client buffer set they take the general one: both must
// give the same events, in the same order around the signs, with the same
// counts, across epochs, latches, master resets, subdevices, binning, time
// tags, late words after the start and runs longer than a batch, with signs
// at every place among four words.
namespace {

template <class Word>
DecodedTdc decode_tdc(const zk_tdc_format& format, unsigned binning, const std::vector<Word>& words, bool client) {
    ZeroTestHost host;
    host.settings.input = format;
    host.settings.output = format;
    host.settings.timing.time_binning_shift = binning;
    std::vector<Word> client_words(4 * words.size());
    if (client) {
        EXPECT_EQ(host.words.set(client_words.data(), client_words.size(), host.settings.output), 0);
    }
    decode<Word>(host, words);
    return {host.out.tdc, host.out.sequence, host.out.ops, host.out.statistics.words[136], host.event_count};
}

// A stream of the format: `hit` makes a data word of channel and time.
template <class Word, class Hit>
std::vector<Word> mixed_tdc_stream(Hit hit_of, uint64_t top_time, Word sign_base) {
    const auto sign = [&](unsigned code) { return static_cast<Word>(sign_base | code); };
    std::vector<Word> w = {sign(0xC), hit_of(1, 5), hit_of(2, 3 * 77760), hit_of(3, 10)};
    for (unsigned k = 0; k < 300; ++k) w.push_back(hit_of(k % 16, k * 1000003 % top_time));
    w.push_back(sign(0x1)); // master reset
    w.push_back(hit_of(4, top_time - 1));
    w.push_back(sign(0x5)); // the counter falls: a new epoch
    w.push_back(hit_of(5, 7));
    w.push_back(hit_of(6, top_time / 2 + 9));
    w.push_back(sign(0x4)); // the counter rises: the latch takes the epoch
    w.push_back(sign(0x5));
    w.push_back(hit_of(7, top_time / 2 + 9));
    w.push_back(hit_of(8, 9));
    w.push_back(sign(0xA)); // tick
    // A long run after a sign that is not a start: past the start's checks,
    // with epochs and a latch in place, over both halves of the time range.
    for (unsigned k = 0; k < 301; ++k) w.push_back(hit_of(k % 16, k * 2654435761u % top_time));
    w.push_back(sign(0xE)); // nop
    for (unsigned k = 0; k < 7; ++k) w.push_back(hit_of(k, top_time - 1 - k));
    w.push_back(sign(0x2)); // subdevice 3 follows
    w.push_back(3);
    w.push_back(sign(0xC));
    for (unsigned k = 0; k < 130; ++k) w.push_back(hit_of(k % 16, k * 7919 % top_time));
    w.push_back(sign(0x0));
    return w;
}


zk_tdc_format output_layout(uint8_t time_offset, uint8_t time_length, uint8_t channel_offset, uint8_t channel_length,
                            uint8_t tag_offset, uint8_t tag_length, uint8_t sign_offset, uint8_t sign_length,
                            uint8_t total_bits = 32) {
    zk_tdc_format f{};
    f.total_bits = total_bits;
    f.time_data_offset = time_offset;
    f.time_data_length = time_length;
    f.channel_offset = channel_offset;
    f.channel_length = channel_length;
    f.time_tag_offset = tag_offset;
    f.time_tag_length = tag_length;
    f.sign_counter_offset = sign_offset;
    f.sign_counter_length = sign_length;
    return f;
}

// A layout of plain TDC hits in words of type Word, with its binning, and
// the mixed stream in it (the tag a multiple of the channel, in 64-bit words
// moving with the time as well).
template <class Word>
struct HitLayout {
    const char* name;
    unsigned binning;
    uint8_t channel_offset, channel_length;
    uint8_t time_offset, time_length;
    uint8_t tag_offset, tag_length;

    zk_tdc_format format() const {
        return output_layout(time_offset, time_length, channel_offset, channel_length, tag_offset, tag_length, 0, 0,
                             8 * sizeof(Word));
    }
    uint64_t top_time() const { return time_length >= 64 ? ~uint64_t{0} : uint64_t{1} << time_length; }
    Word hit(uint64_t channel, uint64_t time) const {
        const uint64_t tag = sizeof(Word) == 8 ? channel * 4099u + time / 7 : channel * 37u;
        return placed(channel, channel_offset, channel_length) | placed(time % top_time(), time_offset, time_length) |
               placed(tag, tag_offset, tag_length);
    }
    std::vector<Word> mixed_stream() const {
        return mixed_tdc_stream<Word>([this](uint64_t channel, uint64_t time) { return hit(channel, time); },
                                      top_time(), static_cast<Word>(~Word{0xF}));
    }

private:
    static Word placed(uint64_t value, uint8_t offset, uint8_t length) {
        if (length == 0) return 0;
        const uint64_t mask = length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
        return static_cast<Word>((value & mask) << offset);
    }
};

// Four 32-bit words at a time take other roads than one: fields anywhere in
// the word, up to its whole width, with the epochs of their top bit.
const HitLayout<uint32_t> kHitLayouts[] = {
    {"default", 0, 28, 4, 0, 28, 0, 0},         {"binned by 8", 3, 28, 4, 0, 28, 0, 0},
    {"time tag", 0, 28, 4, 0, 20, 20, 8},       {"time above the channel, binned, with a tag", 2, 0, 4, 12, 20, 4, 8},
    {"time of 31 bits", 1, 31, 1, 0, 31, 0, 0}, {"time of the whole word", 0, 32, 0, 0, 32, 0, 0},
};

// 64-bit words: time tags above 32-bit hits as the device delivers them,
// fields anywhere in the word, epochs of their top bit and binning.
const HitLayout<uint64_t> kWideHitLayouts[] = {
    {"time tag above the 32-bit hit", 0, 28, 4, 0, 28, 32, 32},
    {"time of 40 bits, binned, tag and channel above", 2, 56, 4, 0, 40, 40, 16},
    {"time at the top, channel at the bottom", 1, 0, 8, 24, 40, 8, 16},
    {"time of 63 bits, no tag", 0, 63, 1, 0, 63, 0, 0},
};

template <class Word>
void expect_plain_hits_decode_alike(const HitLayout<Word>& c) {
    SCOPED_TRACE(c.name);
    const zk_tdc_format f = c.format();
    const auto words = c.mixed_stream();
    const DecodedTdc plain = decode_tdc<Word>(f, c.binning, words, false);
    const DecodedTdc general = decode_tdc<Word>(f, c.binning, words, true);
    EXPECT_GT(plain.tdc.size(), 400u);
    expect_same(plain, general);
}

} // namespace

TEST(ZeroLoopTdcWords, plain_hits_decode_alike_with_and_without_client_words) {
    for (const HitLayout<uint32_t>& c : kHitLayouts) expect_plain_hits_decode_alike(c);
    for (const HitLayout<uint64_t>& c : kWideHitLayouts) expect_plain_hits_decode_alike(c);
}

namespace {

struct OutputLayout {
    const char* name;
    zk_tdc_format format;
};

struct StageRoom {
    size_t room;
    unsigned decline;
};
const StageRoom kStageRooms[] = {{4096, 0}, {7, 0}, {5, 3}};

// The words, sequence, operations, event count of the statistics and event
// count of the stream's words, from the hits packed into the stage or
// handed over as records.
template <class Word>
auto stream_of(const zk_tdc_format& in, unsigned binning, const zk_tdc_format& out, const StageRoom& stage,
               bool packing, const std::vector<Word>& words) {
    ZeroTestHost host;
    host.settings.input = in;
    host.settings.output = out;
    host.settings.timing.time_binning_shift = binning;
    host.settings.thread_shift = 5;
    host.processing = 1;
    PackingRecorder<Word> recorder(out, stage.room, packing ? stage.decline : 1);
    host.output_to = &recorder;
    decode<Word>(host, words);
    EXPECT_EQ(recorder.packed_offers != 0, packing);
    EXPECT_FALSE(recorder.overfilled);
    return std::make_tuple(recorder.words, recorder.sequence, recorder.ops, recorder.statistics.words[136],
                           host.event_count);
}

// The stream of `words` alike, packed into stages of every room and handed
// over as records; more than `least_words` of it.
template <class Word>
void expect_packed_as_records(const zk_tdc_format& in, unsigned binning, const zk_tdc_format& out,
                              const std::vector<Word>& words, size_t least_words) {
    for (const StageRoom& stage : kStageRooms) {
        SCOPED_TRACE(stage.room);
        const auto packed = stream_of<Word>(in, binning, out, stage, true, words);
        const auto records = stream_of<Word>(in, binning, out, stage, false, words);
        EXPECT_GT(std::get<0>(records).size(), least_words);
        EXPECT_EQ(std::get<0>(packed), std::get<0>(records));
        EXPECT_EQ(std::get<1>(packed), std::get<1>(records));
        EXPECT_EQ(std::get<2>(packed), std::get<2>(records));
        EXPECT_EQ(std::get<3>(packed), std::get<3>(records));
        EXPECT_EQ(std::get<4>(packed), std::get<4>(records));
    }
}

} // namespace

// Plain hits packed straight into a stream pipe's stage give the words the
// pipe would pack from the events, in the same order among the ticks and
// the events handed over as records; rooms that end inside four words and
// offers declined halfway through a run change nothing.
TEST(ZeroLoopTdcWords, hits_packed_into_the_stream_stage_give_the_words_of_their_events) {
    const OutputLayout outputs[] = {
        {"as the input's default", output_layout(0, 28, 28, 4, 0, 0, 0, 0)},
        {"narrower fields, tag and reset count", output_layout(0, 18, 26, 6, 18, 4, 22, 4)},
        {"channel at the bottom", output_layout(6, 26, 0, 6, 0, 0, 0, 0)},
    };
    for (const HitLayout<uint32_t>& in : kHitLayouts) {
        SCOPED_TRACE(in.name);
        // A run longer than the loop packs under one hold of the list's lock,
        // before the end sign: it is offered the stage again halfway.
        std::vector<uint32_t> words = in.mixed_stream();
        words.insert(words.end() - 1, 0xFFFFFFFAu);
        for (uint32_t k = 0; k < 40000; ++k) words.insert(words.end() - 1, in.hit(k % 16, k * 40503u));
        for (const OutputLayout& out : outputs) {
            SCOPED_TRACE(out.name);
            // The long run's words are there (a few of the stream's hits are
            // signs in the layout of the whole word).
            expect_packed_as_records<uint32_t>(in.format(), in.binning, out.format, words, 38000);
        }
    }
}

// The same for 64-bit words of every layout, into output words that move,
// narrow or leave out each field.
TEST(ZeroLoopTdcWords, wide_hits_packed_into_the_stream_stage_give_the_words_of_their_events) {
    const OutputLayout outputs[] = {
        {"time tag above the 32-bit hit", output_layout(0, 28, 28, 4, 32, 32, 0, 0, 64)},
        {"narrower fields, tag and reset count", output_layout(0, 30, 58, 6, 30, 20, 50, 8, 64)},
        {"channel at the bottom, no tag", output_layout(8, 56, 0, 8, 0, 0, 0, 0, 64)},
    };
    for (const HitLayout<uint64_t>& in : kWideHitLayouts) {
        SCOPED_TRACE(in.name);
        std::vector<uint64_t> words = in.mixed_stream();
        words.insert(words.end() - 1, ~uint64_t{0xF} | 0xA);
        for (uint64_t k = 0; k < 40000; ++k) words.insert(words.end() - 1, in.hit(k % 16, k * 0x9E3779B97Fu));
        for (const OutputLayout& out : outputs) {
            SCOPED_TRACE(out.name);
            expect_packed_as_records<uint64_t>(in.format(), in.binning, out.format, words, 40000);
        }
    }
}

TEST(ZeroLoopTdcWords, client_words_stop_at_the_capacity_and_report_a_full_buffer) {
    ZeroTestHost host;
    host.shared.second_flags[0] = 0; // no end reported yet
    // Exactly as many words as the buffer has, so that a write behind it is
    // caught by the address sanitizer.
    std::vector<uint32_t> client(4);
    ASSERT_EQ(host.words.set(client.data(), 4, host.settings.output), 0);
    std::vector<uint32_t> stream{kStart};
    for (uint32_t k = 0; k < 20; ++k) stream.push_back(hit(1, k));
    decode<uint32_t>(host, stream);
    EXPECT_EQ(host.out.tdc.size(), 20u);
    EXPECT_LE(host.words.state().write_index, 4u);
    EXPECT_GT(host.buffer_full_calls, 0);
}

TEST(ZeroLoopSigns, stray_end_signs_outside_a_measurement_hand_nothing_over) {
    for (uint32_t end : {kEnd, kEndOfMeasure}) {
        ZeroTestHost host;
        decode<uint32_t>(host, {end, hit(1, 5), end, kNop});
        EXPECT_TRUE(host.out.ops.empty());
        EXPECT_EQ(host.eom.ends, 0);
    }
}

TEST(ZeroLoopSigns, an_end_without_a_start_ends_a_measurement_the_device_runs) {
    // As an interrupt ends a start whose stream never began.
    ZeroTestHost host;
    measurement_started_by_device(host);
    decode<uint32_t>(host, {kNop, kEndOfMeasure});
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(ZeroLoopSigns, with_new_signs_minus_one_is_ignored) {
    ZeroTestHost host;
    host.settings.new_signs = true;
    decode<uint32_t>(host, {kStart, hit(1, 5), kEnd, hit(1, 6), kEndOfMeasure});
    EXPECT_EQ(host.eom.ends, 1);
    EXPECT_EQ(host.out.tdc.size(), 2u);
}

TEST(ZeroLoopSigns, subdevice_numbers_follow_their_sign) {
    struct Case {
        std::vector<uint32_t> prefix;
        uint32_t subdevice;
    };
    const std::vector<Case> cases{
        {{kSubdevice, 3}, 3},
        {{kSubdevice, 20}, 0},
        {{kSubdevice, 3, kSubdevice, kSubdevice}, 0}, // two signs in a row: 0
    };
    for (const Case& c : cases) {
        ZeroTestHost host;
        std::vector<uint32_t> stream = c.prefix;
        stream.push_back(hit(2, 9));
        decode<uint32_t>(host, stream);
        ASSERT_EQ(host.out.tdc.size(), 1u);
        EXPECT_EQ(host.out.tdc[0].subdevice, c.subdevice);
    }
}

TEST(ZeroLoopSigns, a_measurement_of_two_subdevices_ends_with_the_second_end) {
    ZeroTestHost host;
    host.settings.expected_subdevices = 3;
    decode<uint32_t>(host, {kSubdevice, 0, kStart, kSubdevice, 1, kStart, kSubdevice, 0, kEndOfMeasure});
    EXPECT_EQ(host.eom.ends, 0);
    ZeroTestHost both;
    both.settings.expected_subdevices = 3;
    decode<uint32_t>(both, {kSubdevice, 0, kStart, kSubdevice, 1, kStart, kSubdevice, 0, kEndOfMeasure, kSubdevice, 1,
                            kEndOfMeasure});
    EXPECT_EQ(both.eom.ends, 1);
}

TEST(ZeroLoopStatistics, the_captured_values_land_in_the_statistics_rows) {
    ZeroTestHost host;
    std::vector<uint32_t> stream{kStart, kStatBegin};
    for (uint32_t k = 0; k < 64; ++k) stream.push_back(1000 + k);
    stream.push_back(kEnd);
    decode<uint32_t>(host, stream);
    EXPECT_EQ(host.eom.ends, 1);
    const uint32_t* w = host.out.statistics.words;
    EXPECT_EQ(w[0], 1000u);
    EXPECT_EQ(w[15], 1015u);
    EXPECT_EQ(w[132], 1016u);
    EXPECT_EQ(w[128], 1017u);
    EXPECT_EQ(w[140], 1020u);
    EXPECT_EQ(w[148], 1028u);
}

TEST(ZeroLoopStatistics, an_over_long_block_ends_the_measurement) {
    ZeroTestHost host;
    std::vector<uint32_t> stream{kStart, kStatBegin};
    for (uint32_t k = 0; k < 64; ++k) stream.push_back(k);
    stream.push_back(hit(1, 5)); // where the end sign belongs
    stream.push_back(hit(1, 6));
    decode<uint32_t>(host, stream);
    EXPECT_EQ(host.eom.ends, 1);
    // The word after the block was the end, not a hit.
    ASSERT_EQ(host.out.tdc.size(), 1u);
    EXPECT_EQ(host.out.tdc[0].time_data, 6u);
}

TEST(ZeroLoopSigns, a_dummy_nop_inside_a_measurement_is_a_bad_acquisition) {
    ZeroTestHost host;
    testing::internal::CaptureStdout();
    decode<uint32_t>(host, {kStart, hit(1, 1), kDummyNop, hit(1, 2)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bad acquisition\n");
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(ZeroLoopSigns, stray_dummy_nops_end_nothing_before_a_measurement) {
    ZeroTestHost host;
    decode<uint32_t>(host, {kDummyNop, kDummyNop, kStart, hit(1, 1)});
    EXPECT_EQ(host.eom.ends, 0);
}

TEST(ZeroLoopWatchdog, a_measurement_whose_stream_never_starts_ends_after_65537_nops) {
    ZeroTestHost host;
    measurement_started_by_device(host);
    decode<uint32_t>(host, std::vector<uint32_t>(65536, kNop));
    EXPECT_EQ(host.eom.ends, 0);
    decode<uint32_t>(host, std::vector<uint32_t>(65537, kNop));
    EXPECT_EQ(host.eom.ends, 1);
    EXPECT_EQ((std::vector<std::string>{"statistics", "end"}), host.out.ops);
}

TEST(ZeroLoopRam, a_ram_block_gives_weighted_events_and_a_broken_one_ends_the_measurement) {
    ZeroTestHost host;
    host.settings.device_type = vocabulary::kDevType2DDLD;
    std::vector<uint32_t> stream{kStart, kRamBegin};
    for (uint32_t k = 0; k < 2048; ++k) stream.push_back(k);
    stream.push_back(kRamBegin); // not the end sign: broken
    decode<uint32_t>(host, stream);
    EXPECT_EQ(host.out.weighted.size(), 2048u);
    EXPECT_EQ(host.out.weighted[300].weight, 300u);
    EXPECT_EQ(host.out.weighted[300].dif2, 1u + 128u);
    EXPECT_EQ((std::vector<std::string>{"start", "statistics", "end"}), host.out.ops);
    // Not reported to the control thread.
    EXPECT_EQ(host.eom.ends, 0);
    EXPECT_EQ(host.broken_ram_blocks, 1);
}

// Rows of pixels: the column less the binned window minimum and 128.
TEST(ZeroLoopRam, the_column_takes_the_window_minimum_by_the_binning_shift) {
    ZeroTestHost host;
    host.settings.device_type = vocabulary::kDevType2DDLD;
    host.dld_block.windows[0].time_dif1_min = -100;
    host.dld_block.binning.x = 1;
    host.dld_block.shift_x = 3;
    std::vector<uint32_t> stream{kStart, kRamBegin};
    for (uint32_t k = 0; k < 2048; ++k) stream.push_back(k);
    stream.push_back(kEnd);
    decode<uint32_t>(host, stream);
    ASSERT_EQ(host.out.weighted.size(), 2048u);
    // 300 mod 256 = 44; 44 - (-100 >> 1) - 128.
    EXPECT_EQ(static_cast<int32_t>(host.out.weighted[300].dif1), -34);
}

TEST(ZeroLoopRam, a_broken_block_keeps_the_count_of_the_events_before_it) {
    ZeroTestHost host;
    std::vector<uint32_t> stream{kStart, hit(1, 10), hit(2, 20), kRamBegin};
    for (uint32_t k = 0; k < 2048; ++k) stream.push_back(k);
    stream.push_back(hit(3, 30)); // not the end sign: broken
    decode<uint32_t>(host, stream);
    EXPECT_EQ(host.out.tdc.size(), 2u);
    EXPECT_EQ(host.event_count, 2u);
    EXPECT_EQ(host.broken_ram_blocks, 1);
    EXPECT_EQ(host.eom.ends, 0);
}

TEST(ZeroLoopWideWords, the_high_half_of_a_sign_is_not_a_second_sign) {
    ZeroTestHost host;
    host.settings.input.total_bits = 64;
    host.settings.input.time_tag_offset = 32;
    host.settings.input.time_tag_length = 32;
    const uint64_t sign = 0xFFFFFFFFFFFFFFF0ull;
    const uint64_t hit64 = (uint64_t{0x1234} << 32) | hit(4, 500);
    decode<uint64_t>(host, {sign | 0xC, hit64, sign | 0xE, hit64});
    // StartMeasure's upper half would be -1, an end without new signs.
    EXPECT_EQ(host.eom.ends, 0);
    ASSERT_EQ(host.out.tdc.size(), 2u);
    EXPECT_EQ(host.out.tdc[0].time_tag, 0x1234u);
    EXPECT_EQ(host.out.tdc[0].channel, 4u);
    ZeroTestHost ended;
    ended.settings = host.settings;
    decode<uint64_t>(ended, {sign | 0xC, hit64, sign | 0xF});
    EXPECT_EQ(ended.eom.ends, 1);
}

namespace {

void quad_device(ZeroTestHost& host, int type) {
    host.settings.device_type = type;
    host.dld_block.channel_roles.fill(vocabulary::kChannelRoleNone);
    for (int32_t k = 0; k < 4; ++k) host.dld_block.channel_roles[static_cast<size_t>(k)] = k;
}

} // namespace

TEST(ZeroLoopQuads, a_quad_gives_four_tdc_events_and_one_dld_event) {
    ZeroTestHost host;
    quad_device(host, vocabulary::kDevType2DDLD);
    decode<uint32_t>(host, {kStart, hit(0, 1100), hit(1, 1000), hit(2, 1200), hit(3, 1100), kEnd});
    EXPECT_EQ(host.out.tdc.size(), 4u);
    ASSERT_EQ(host.out.dld.size(), 1u);
    EXPECT_EQ(host.out.dld[0].dif1, 100u);
    EXPECT_EQ(host.out.dld[0].dif2, 100u);
    EXPECT_EQ(host.out.dld[0].sum, 4400);
    // The per-channel hit counts of the statistics.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(host.out.statistics.words[64 + k], 1u);
    EXPECT_EQ(host.out.statistics.words[136], 1u);
}

// The loop hands its events over in runs; each run must reach the output
// before the tick that follows its events, and TDC and DLD events keep
// their order, also where a run is longer than a batch.
// The quad of a_quad_gives_four_tdc_events_and_one_dld_event (dif1 100,
// dif2 100, sum 4400) placed by the DLD block: the pre-offset and
// DLD:ShiftX are added to the difference before its binning shift; each
// line end carries the histogram time offset, and the time modulo folds the
// sum after it.
TEST(ZeroLoopQuads, the_dld_block_places_the_position_and_the_time) {
    struct Case {
        const char* name;
        void (*configure)(ZeroTestHost&);
        uint32_t dif1, dif2;
        int64_t sum;
    };
    const Case cases[] = {
        {"as assembled", [](ZeroTestHost&) {}, 100, 100, 4400},
        // (100 + 40 + 20) >> 1 and (100 - 8 + 4) >> 2.
        {"offsets, then the binning shift",
         [](ZeroTestHost& h) {
             h.dld_block.offset_x = 40;
             h.dld_block.shift_x = 20;
             h.dld_block.binning.x = 1;
             h.dld_block.offset_y = -8;
             h.dld_block.shift_y = 4;
             h.dld_block.binning.y = 2;
         },
         80, 24, 4400},
        {"shifts of 999 and -3 are offsets",
         [](ZeroTestHost& h) {
             h.dld_block.shift_x = 999;
             h.dld_block.shift_y = -3;
         },
         1099, 97, 4400},
        {"a binning of 2 halves, one of 4 quarters",
         [](ZeroTestHost& h) {
             h.dld_block.binning.x = 1;
             h.dld_block.binning.y = 2;
         },
         50, 25, 4400},
        {"four times the time offset", [](ZeroTestHost& h) { h.dev.histo_time_offset = 100; }, 100, 100, 4000},
        // ((4000 * 32) mod 48000) / 32.
        {"the time modulo folds the offset sum",
         [](ZeroTestHost& h) {
             h.dev.histo_time_offset = 100;
             h.dev.histo_time_modulo = 48000;
         },
         100, 100, 1000},
        // 4400 - 6000 = -1600, folded into 1000 bins.
        {"the time modulo folds a sum below four offsets from below zero",
         [](ZeroTestHost& h) {
             h.dev.histo_time_offset = 1500;
             h.dev.histo_time_modulo = 32000;
         },
         100, 100, 400},
        {"without a modulo a sum below four offsets stays below zero",
         [](ZeroTestHost& h) { h.dev.histo_time_offset = 1500; }, 100, 100, -1600},
        {"the FPGA's modulo is not the time modulo", [](ZeroTestHost& h) { h.dld_block.hardware_modulo = 3200; }, 100,
         100, 4400},
    };
    for (const Case& c : cases) {
        for (dp::ZeroVariant variant : {dp::ZeroVariant::Zero, dp::ZeroVariant::Two}) {
            SCOPED_TRACE(testing::Message() << c.name << (variant == dp::ZeroVariant::Two ? ", dp 2" : ", dp 0"));
            ZeroTestHost host;
            quad_device(host, vocabulary::kDevType2DDLD);
            c.configure(host);
            const std::vector<uint32_t> words = {kStart,       hit(0, 1100), hit(1, 1000),
                                                 hit(2, 1200), hit(3, 1100), kEnd};
            if (variant == dp::ZeroVariant::Two)
                decode<uint32_t, dp::ZeroVariant::Two>(host, words);
            else
                decode<uint32_t>(host, words);
            ASSERT_EQ(host.out.dld.size(), 1u);
            EXPECT_EQ(host.out.dld[0].dif1, c.dif1);
            EXPECT_EQ(host.out.dld[0].dif2, c.dif2);
            EXPECT_EQ(host.out.dld[0].sum, c.sum);
        }
    }
}

// Only TDC devices carry the master-reset count in their hits; data
// processing 2 runs delay lines alone. Both loops show the sum difference
// at debug level 5.
TEST(DataProcessingTwo, hits_carry_no_master_reset_count_and_debug_level_5_shows_the_sum_difference) {
    ZeroTestHost host;
    quad_device(host, vocabulary::kDevType2DDLD);
    host.settings.debug_level = 5;
    decode<uint32_t, dp::ZeroVariant::Two>(host, {kStart, kMasterRst, hit(0, 1100), hit(1, 1000), hit(2, 1200),
                                                  hit(3, 1100), kEnd});
    ASSERT_EQ(host.out.tdc.size(), 4u);
    for (const udps::TdcEventRecord& e : host.out.tdc) EXPECT_EQ(e.master_rst_counter, 0u);
    ASSERT_EQ(host.out.dld.size(), 1u);
    // (1100 + 1000) - (1200 + 1100) + 2000.
    EXPECT_EQ(host.out.dld[0].sum, 1800);
}

TEST(ZeroLoopEventRuns, events_reach_the_output_in_stream_order_around_ticks) {
    struct Case {
        const char* name;
        int type;
        std::vector<size_t> groups; // hits (TDC) or quads (2D delay line) between ticks
    };
    const Case cases[] = {{"TDC", vocabulary::kDevTypeTDC, {3, 300, 0, 128, 1}},
                          {"2D delay line", vocabulary::kDevType2DDLD, {1, 40, 33, 0, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroTestHost host;
        const bool quads = c.type == vocabulary::kDevType2DDLD;
        if (quads)
            quad_device(host, c.type);
        else
            host.settings.device_type = c.type;
        std::vector<uint32_t> words = {kStart};
        std::vector<std::string> expected;
        for (size_t g = 0; g < c.groups.size(); ++g) {
            if (g != 0) {
                words.push_back(kTick);
                expected.push_back("tick");
            }
            for (size_t k = 0; k < c.groups[g]; ++k) {
                if (quads) {
                    for (uint32_t w : {hit(0, 1100), hit(1, 1000), hit(2, 1200), hit(3, 1100)}) words.push_back(w);
                    for (const char* e : {"tdc", "tdc", "tdc", "tdc", "dld"}) expected.push_back(e);
                } else {
                    words.push_back(hit(static_cast<uint32_t>(k % 8), static_cast<uint32_t>(k)));
                    expected.push_back("tdc");
                }
            }
        }
        words.push_back(kEnd);
        decode<uint32_t>(host, words);
        EXPECT_EQ(host.out.sequence, expected);
        EXPECT_EQ((std::vector<std::string>{"start", "tick", "tick", "tick", "tick", "statistics", "end"}),
                  host.out.ops);
    }
}

TEST(ZeroLoopQuads, a_negative_position_is_not_delivered) {
    ZeroTestHost host;
    quad_device(host, vocabulary::kDevType2DDLD);
    decode<uint32_t>(host, {kStart, hit(0, 1000), hit(1, 1001), hit(2, 1050), hit(3, 1000)});
    EXPECT_EQ(host.out.tdc.size(), 4u);
    EXPECT_TRUE(host.out.dld.empty());
}

TEST(ZeroLoopDca, hits_of_one_start_give_their_distance_in_bins) {
    struct Case {
        uint32_t bin;
        size_t events;
    };
    for (const Case& c : {Case{100, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.bin);
        ZeroTestHost host;
        host.settings.device_type = vocabulary::kDevTypeDCA;
        host.settings.dca_bin = c.bin;
        host.settings.dca_window = 500;
        decode<uint32_t>(host, {kStart, hit(3, 1000), hit(3, 1260)});
        ASSERT_EQ(host.out.dld.size(), c.events);
        if (c.events == 0) continue;
        EXPECT_EQ(host.out.dld[0].dif1, 2u);
        EXPECT_EQ(host.out.dld[0].dif2, 3u);
        EXPECT_EQ(host.out.dld[0].sum, 1000);
    }
}

TEST(DataProcessingTwo, line_signs_are_data_words_and_ram_begin_does_nothing) {
    ZeroTestHost host;
    quad_device(host, vocabulary::kDevType2DDLD);
    // Two hits first: the first two data words after a start may be late
    // ones and are dropped when far beyond the start period.
    decode<uint32_t, dp::ZeroVariant::Two>(host,
                                           {kStart, hit(1, 5), hit(1, 6), kLineEnd, kRamBegin, hit(1, 7), kEnd});
    ASSERT_EQ(host.out.tdc.size(), 4u);
    EXPECT_EQ(host.out.tdc[2].channel, 15u);
    EXPECT_EQ(host.out.tdc[2].time_data, 0x0FFFFFF7u);
    EXPECT_EQ(host.out.tdc[3].time_data, 7u);
    EXPECT_TRUE(host.out.weighted.empty());
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(DataProcessingTwo, the_client_stream_gets_markers_but_no_event_words) {
    ZeroTestHost host;
    quad_device(host, vocabulary::kDevType2DDLD);
    host.settings.output.flow_flags = ZK_FLOW_SEPARATORS;
    std::vector<uint32_t> client(64, 0);
    ASSERT_EQ(host.words.set(client.data(), 64, host.settings.output), 0);
    decode<uint32_t, dp::ZeroVariant::Two>(host, {kStart, hit(0, 1100), hit(1, 1000), hit(2, 1200), hit(3, 1100)});
    EXPECT_EQ(host.out.dld.size(), 1u);
    EXPECT_EQ(host.words.state().write_index, 1u);
    EXPECT_EQ(client[0], 0xFFFFFFFCu);
}

TEST(LookAheadDepth, is_clamped_to_what_the_buffer_can_carry) {
    struct Case {
        int depth;
        int used;
    };
    for (const Case& c :
         {Case{0, 0}, Case{4, 4}, Case{32768, 32768}, Case{32769, 32768}, Case{1 << 30, 32768}, Case{-3, 0}}) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(dp::clamp_look_ahead_depth(c.depth, 0x80000), c.used);
    }
}
