// Data processing zero on TDC words that carry a start counter: the start
// counter extended by the sign-counter epochs or taken as it is, by
// TDC:RD_Format, with and without the client's words (which keep every word
// on the word-by-word road).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SameEvents.h"
#include "ZeroTestHost.h"
#include "dp/zero/ZeroLoop.h"

using namespace zero_test;

namespace {

struct Setup {
    zk_tdc_format format;
    int rd_format;
    unsigned binning;
};

template <class Word>
DecodedTdc decode(const Setup& setup, std::vector<Word> words, bool client) {
    ZeroTestHost host;
    host.settings.input = setup.format;
    host.settings.output = setup.format;
    host.settings.rd_format = setup.rd_format;
    host.settings.timing.time_binning_shift = setup.binning;
    // No word after a start is late.
    host.settings.timing.start_period = uint64_t{1} << 40;
    std::vector<Word> client_words(4 * words.size());
    if (client) {
        EXPECT_EQ(host.words.set(client_words.data(), client_words.size(), host.settings.output), 0);
    }
    dp::ZeroLoop<Word, dp::ZeroVariant::Zero> loop(host);
    loop.decode(reinterpret_cast<unsigned char*>(words.data()), words.size());
    return {host.out.tdc, host.out.sequence, host.out.ops, host.out.statistics.words[136], host.event_count};
}

zk_tdc_format format32(uint8_t channel_offset, uint8_t channel_length, uint8_t time_offset, uint8_t time_length,
                       uint8_t counter_offset, uint8_t counter_length, uint8_t tag_offset, uint8_t tag_length) {
    zk_tdc_format f{};
    f.total_bits = 32;
    f.channel_offset = channel_offset;
    f.channel_length = channel_length;
    f.time_data_offset = time_offset;
    f.time_data_length = time_length;
    f.start_counter_offset = counter_offset;
    f.start_counter_length = counter_length;
    f.time_tag_offset = tag_offset;
    f.time_tag_length = tag_length;
    return f;
}

uint64_t placed(uint64_t value, unsigned offset, unsigned length) {
    if (length == 0 || offset >= 64) return 0;
    const uint64_t mask = length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
    return (value & mask) << offset;
}

uint64_t hit_of(const zk_tdc_format& f, uint64_t channel, uint64_t time, uint64_t counter) {
    return placed(channel, f.channel_offset, f.channel_length) |
           placed(time, f.time_data_offset, f.time_data_length) |
           placed(counter, f.start_counter_offset, f.start_counter_length) |
           placed(channel * 37 + counter, f.time_tag_offset, f.time_tag_length);
}

// Runs of hits between signs of every kind that touches them: a start,
// a master reset, the sign counter falling (a new epoch) and rising (the
// latch takes it), a tick, a nop, another subdevice; runs longer than the
// loop's runs of events, short ones and single words, start counters with
// and without their top bit.
template <class Word>
std::vector<Word> mixed_stream(const zk_tdc_format& f, Word sign_base) {
    const auto sign = [&](unsigned code) { return static_cast<Word>(sign_base | code); };
    const uint64_t counters = uint64_t{1} << f.start_counter_length;
    const auto hit = [&](uint64_t k, uint64_t salt) {
        return static_cast<Word>(hit_of(f, k % 16, k * salt, (k * 2654435761u + salt) % counters));
    };
    std::vector<Word> w = {sign(0xC)};
    for (unsigned k = 0; k < 300; ++k) w.push_back(hit(k, 1000003));
    for (unsigned code : {0x1u, 0x5u, 0xAu, 0x4u, 0x5u, 0xEu}) {
        w.push_back(sign(code));
        for (unsigned k = 0; k < 1 + code * 7 % 11; ++k) w.push_back(hit(k + code, 7919));
    }
    for (unsigned k = 0; k < 259; ++k) w.push_back(hit(k, 104729));
    w.push_back(sign(0x2)); // subdevice 3 follows
    w.push_back(3);
    w.push_back(sign(0x5));
    for (unsigned k = 0; k < 133; ++k) w.push_back(hit(k, 31337));
    w.push_back(sign(0x0));
    return w;
}


// A start counter of 12 bits between 16 time bits and 4 channel bits.
const zk_tdc_format kCounterFormat = format32(28, 4, 0, 16, 16, 12, 0, 0);

} // namespace

// The start counter takes the epochs above its width for TDC:RD_Format 0
// and up (the latched ones when its top bit is set), and nothing for -3 to
// -6; the time stays as the word has it, binned.
TEST(ZeroLoopStartCounter, the_start_counter_takes_the_epochs_by_the_rd_format) {
    const auto hit = [](uint32_t channel, uint32_t time, uint32_t counter) {
        return static_cast<uint32_t>(hit_of(kCounterFormat, channel, time, counter));
    };
    // Five hits per run: four side by side and one alone.
    const auto five = [&](uint32_t counter) {
        std::vector<uint32_t> w;
        for (uint32_t k = 0; k < 5; ++k) w.push_back(hit(k, 0xFFFF - k, k == 1 ? (counter | 0x800u) : counter));
        return w;
    };
    std::vector<uint32_t> words = {0xFFFFFFFCu};
    for (const std::vector<uint32_t>& signs :
         {std::vector<uint32_t>{}, {0xFFFFFFF5u}, {0xFFFFFFF4u, 0xFFFFFFF5u}, {0xFFFFFFF1u}}) {
        words.insert(words.end(), signs.begin(), signs.end());
        const std::vector<uint32_t> run = five(9);
        words.insert(words.end(), run.begin(), run.end());
    }
    words.push_back(0xFFFFFFF0u);

    // Epoch and latch before each run: (0, 0), (1, 0), (2, 1), and after the
    // master reset (0, 0) again.
    const uint64_t epochs[4] = {0, 1, 2, 0};
    const uint64_t latches[4] = {0, 0, 1, 0};
    for (const int rd_format : {4, 0, -3, -6}) {
        SCOPED_TRACE(rd_format);
        for (const bool client : {false, true}) {
            SCOPED_TRACE(client ? "client words" : "no client words");
            const DecodedTdc d = decode<uint32_t>({kCounterFormat, rd_format, 1}, words, client);
            ASSERT_EQ(d.tdc.size(), 20u);
            for (size_t k = 0; k < 20; ++k) {
                SCOPED_TRACE(k);
                const size_t run = k / 5;
                const bool top = k % 5 == 1;
                const uint64_t counter = top ? (9 | 0x800u) : 9;
                const uint64_t added = rd_format >= 0 ? (top ? latches[run] : epochs[run]) << 12 : 0;
                EXPECT_EQ(d.tdc[k].start_counter, counter + added);
                EXPECT_EQ(d.tdc[k].time_data, (0xFFFFu - k % 5) >> 1);
                EXPECT_EQ(d.tdc[k].channel, k % 5);
                EXPECT_EQ(d.tdc[k].master_rst_counter, run == 3 ? 1u : 0u);
            }
            EXPECT_EQ(d.device_events, 20u);
        }
    }
}

// Whichever road a start-counter word takes, it gives the same events in
// the same order among the ticks, and the same counts.
TEST(ZeroLoopStartCounter, hits_decode_alike_with_and_without_client_words) {
    struct Case {
        const char* name;
        zk_tdc_format format;
        unsigned binning;
    };
    const Case cases[] = {
        {"counter above the time", kCounterFormat, 0},
        {"binned by 4, with a tag", format32(0, 4, 20, 12, 4, 10, 14, 6), 2},
        {"counter at the top", format32(0, 3, 3, 17, 20, 12, 0, 0), 1},
        {"counter of one bit", format32(28, 4, 0, 27, 27, 1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = mixed_stream<uint32_t>(c.format, 0xFFFFFFF0u);
        // 0 and up extend the start counter, -3 to -6 take it as it is, the
        // others add the 8-bit scheme's time.
        for (const int rd_format : {4, 0, -3, -4, -6, -1, -2, -7}) {
            SCOPED_TRACE(rd_format);
            const DecodedTdc fast = decode<uint32_t>({c.format, rd_format, c.binning}, words, false);
            const DecodedTdc general = decode<uint32_t>({c.format, rd_format, c.binning}, words, true);
            EXPECT_GT(fast.tdc.size(), 700u);
            expect_same(fast, general);
        }
    }
    {
        SCOPED_TRACE("64-bit words");
        zk_tdc_format f{};
        f.total_bits = 64;
        f.channel_offset = 60;
        f.channel_length = 4;
        f.time_data_length = 32;
        f.time_tag_offset = 32;
        f.time_tag_length = 12;
        f.start_counter_offset = 44;
        f.start_counter_length = 16;
        const auto words = mixed_stream<uint64_t>(f, ~uint64_t{0xF});
        for (const int rd_format : {0, -5}) {
            SCOPED_TRACE(rd_format);
            const DecodedTdc fast = decode<uint64_t>({f, rd_format, 3}, words, false);
            const DecodedTdc general = decode<uint64_t>({f, rd_format, 3}, words, true);
            EXPECT_GT(fast.tdc.size(), 700u);
            expect_same(fast, general);
        }
    }
}
