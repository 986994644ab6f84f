/*
 * Builds a data-word layout, passes words through stream_runner and compares the elements that
 * result, written as text by tdc and dld. RD set-ups come from rd, which places the fields freely;
 * SD set-ups come from sd, where the SD type and format fix the places of the sum and the
 * differences. Most words stand alone, but in the Secunda layout a word can change the sums of
 * later ones, so the order within a case matters there. Data words stay below the sixteen highest
 * values, which are signs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceParams.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/RecordingChain.h"
#include "dp/unpack/StreamRunner.h"
#include "dp/unpack/TestSignTable.h"

// What the data words of each input layout become: RD words give TDC
// elements with the fields the format names, SD words DLD elements in the
// Prima or Secunda layout of the SD format. Every stream is also replayed in
// chunks of 1, 3, 5 and 7 bytes.
namespace {

using rec::dld;
using rec::tdc;
using stream_runner::expect_calls;

// A bit field of a word: position is its lowest bit and width its number of bits, so {27, 5}
// covers bits 27 to 31.
struct Place {
    uint8_t position;
    uint8_t width;
};
// Width 0 means that the field is not there, and it reads 0 in the element.
constexpr Place kAbsent{0, 0};

// Fills the format from the places given. The SD type and format at the end are mere valid
// fillers, because RD words do not use them.
template <class W>
dp::DataSignSetup rd(Place channel, Place time, Place tag = kAbsent, Place counter = kAbsent) {
    zk_tdc_format format = stream_runner::empty_format<W>();
    format.channel_offset = channel.position;
    format.channel_length = channel.width;
    format.time_data_offset = time.position;
    format.time_data_length = time.width;
    format.time_tag_offset = tag.position;
    format.time_tag_length = tag.width;
    format.start_counter_offset = counter.position;
    format.start_counter_length = counter.width;
    return dp::DataSignSetup{format, vocabulary::kDevTypeTDC, dp::kSdTypePrima, 1};
}

// Starts from an RD set-up without a channel or time field; the time width of 0 is what makes the
// words SD words. Tag and start counter still come from the format.
template <class W>
dp::DataSignSetup sd(int sd_type, int sd_format, Place tag = kAbsent, Place counter = kAbsent) {
    dp::DataSignSetup setup = rd<W>(kAbsent, kAbsent, tag, counter);
    setup.device_type = vocabulary::kDevType2DDLD;
    setup.sd_type = sd_type;
    setup.sd_format = sd_format;
    return setup;
}

template <class W>
struct Case {
    const char* name;
    dp::DataSignSetup setup;
    std::vector<W> words;
    std::vector<std::string> expected;
};

template <class W>
void check(const std::vector<Case<W>>& cases) {
    for (const Case<W>& c : cases) {
        SCOPED_TRACE(c.name);
        expect_calls<W>(c.setup, c.words, c.expected);
    }
}

// The arguments of tdc are start counter, channel, time and tag. 0x5ABC1234 with the channel at
// 28, the counter at 16 and the time at 0 gives 0xABC, 5 and 0x1234. The value 0xFFFFFFEF recurs
// because it is the largest word that is not a sign, so nearly all bits of a field are set. A
// field of width 40 at bit 4 is cut at the end of the word and gives 0x0FFFFFFE.
TEST(RdWords32, fields_come_from_the_format_each_masked_with_its_own_width) {
    check<uint32_t>({
        {"channel 27/5, time 0/27", rd<uint32_t>({27, 5}, {0, 27}), {0x28000010}, {tdc(0, 5, 16, 0)}},
        {"start counter and tag beside channel and time",
         rd<uint32_t>({28, 4}, {0, 12}, /*tag*/ {20, 8}, /*counter*/ {12, 8}),
         {0xFFFFFFEF},
         {tdc(0xFF, 0xF, 0xFEF, 0xFF)}},
        {"GPX I mode with a 12-bit start counter",
         rd<uint32_t>({28, 4}, {0, 16}, kAbsent, {16, 12}),
         {0x5ABC1234},
         {tdc(0xABC, 5, 0x1234, 0)}},
        {"absent fields at position 40 read 0",
         rd<uint32_t>({27, 5}, {0, 27}, {40, 0}, {40, 0}),
         {0x28000010},
         {tdc(0, 5, 16, 0)}},
        {"fields that start beyond the word read 0",
         rd<uint32_t>({40, 4}, {0, 27}, {40, 8}, {32, 4}),
         {0x28000010},
         {tdc(0, 0, 16, 0)}},
        {"no channel field gives channel 0", rd<uint32_t>(kAbsent, {0, 16}), {0x12345678}, {tdc(0, 0, 0x5678, 0)}},
        {"time of 31 bits", rd<uint32_t>({31, 1}, {0, 31}), {0xFFFFFFEF}, {tdc(0, 1, 0x7FFFFFEF, 0)}},
        {"time of the whole word", rd<uint32_t>(kAbsent, {0, 32}), {0xFFFFFFEF}, {tdc(0, 0, 0xFFFFFFEF, 0)}},
        {"a width beyond the word takes the rest of it",
         rd<uint32_t>(kAbsent, {4, 40}),
         {0xFFFFFFEF},
         {tdc(0, 0, 0x0FFFFFFE, 0)}},
    });
}

// Runs of plain 32-bit RD words (time and channel alone) are made four at a
// time: runs of every length around signs at every place among four words
// give the elements word by word, whatever the fields' places.
TEST(RdWords32, runs_of_plain_words_give_every_word_its_element) {
    struct Layout {
        const char* name;
        Place channel, time;
    };
    const Layout layouts[] = {
        {"channel 27/5, time 0/27", {27, 5}, {0, 27}},
        {"time above the channel", {0, 4}, {4, 28}},
        {"time of the whole word, no channel", kAbsent, {0, 32}},
        {"time of 31 bits under a 1-bit channel", {31, 1}, {0, 31}},
        {"fields beyond the word", {40, 4}, {12, 40}},
    };
    // Computes the expected field independently of the unpacker. Both comparisons with 32 are
    // needed, since shifting a 32-bit value by 32 or more is undefined in C++. For {12, 40} the
    // result is the word shifted right by 12, without a mask.
    const auto field = [](uint32_t word, Place p) -> uint32_t {
        if (p.position >= 32) return 0;
        const uint32_t value = word >> p.position;
        return p.width >= 32 ? value : value & ((1u << p.width) - 1);
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<uint32_t> words;
        std::vector<std::string> expected;
        // Keeps counting across the runs, so that words differ from run to run and an element
        // taken from the wrong place would show.
        uint32_t next = 1;
        // Lengths 0 to 8 cover an empty run, runs shorter than four and every remainder after
        // groups of four; 63, 64, 65 and 130 do the same for long runs. The sign after each run
        // shifts where the next one starts.
        for (size_t run : {0, 1, 2, 3, 4, 5, 6, 7, 8, 63, 64, 65, 130}) {
            for (size_t k = 0; k < run; ++k) {
                // The product wraps modulo 2^32 and spreads the bits over the word. The remainder
                // then keeps it at or below 0xFFFFFFEF, because a higher value would be read as a
                // sign.
                const uint32_t word = next * 2654435761u % 0xFFFFFFF0u;
                ++next;
                words.push_back(word);
                expected.push_back(tdc(0, field(word, l.channel), field(word, l.time), 0));
            }
            words.push_back(test_signs::sign<uint32_t>(test_signs::kNop));
            expected.push_back(test_signs::acted(test_signs::kNop));
        }
        // All runs form a single stream, so what one run leaves over would disturb the elements of
        // the next.
        check<uint32_t>({{"runs", rd<uint32_t>(l.channel, l.time), words, expected}});
    }
}

// The start counter and the time can exceed 32 bits, but the tag cannot. The 48 bits from bit 8 of
// 0x0123456789ABCDEF are 0x23456789ABCD, of which the element keeps 0x6789ABCD. The 40-bit counter
// from bit 24 of 0xABCDEF0123456789 arrives whole as 0xABCDEF0123.
TEST(RdWords64, fields_come_from_the_format_each_masked_with_its_own_width) {
    check<uint64_t>({
        {"32-bit tag in the upper half",
         rd<uint64_t>({27, 5}, {0, 27}, {32, 32}),
         {0x1234567828000010ull},
         {tdc(0, 5, 16, 0x12345678)}},
        {"start counter and tag beside channel and time",
         rd<uint64_t>({20, 4}, {0, 20}, {32, 16}, {24, 8}),
         {0xFFFFFFFFFFFFFFEFull},
         {tdc(0xFF, 0xF, 0xFFFEF, 0xFFFF)}},
        {"start counter of 40 bits",
         rd<uint64_t>(kAbsent, {0, 24}, kAbsent, {24, 40}),
         {0xABCDEF0123456789ull},
         {tdc(0xABCDEF0123ull, 0, 0x456789, 0)}},
        {"a tag wider than 32 bits keeps its low 32",
         rd<uint64_t>(kAbsent, {0, 8}, {8, 48}),
         {0x0123456789ABCDEFull},
         {tdc(0, 0, 0xEF, 0x6789ABCD)}},
        {"time of 63 bits",
         rd<uint64_t>(kAbsent, {0, 63}),
         {0xFFFFFFFFFFFFFFEFull},
         {tdc(0, 0, 0x7FFFFFFFFFFFFFEFull, 0)}},
        {"time of the whole word",
         rd<uint64_t>(kAbsent, {0, 64}),
         {0xFFFFFFFFFFFFFFEFull},
         {tdc(0, 0, 0xFFFFFFFFFFFFFFEFull, 0)}},
        {"a field in the top bit", rd<uint64_t>(kAbsent, {63, 1}), {0x8000000000000001ull}, {tdc(0, 0, 1, 0)}},
        {"fields that start beyond the word read 0",
         rd<uint64_t>({70, 4}, {0, 8}, {64, 8}, {200, 5}),
         {0xFFFFFFFFFFFFFFEFull},
         {tdc(0, 0, 0xEF, 0)}},
    });
}

// Formats 0 to 3 use two differences of 9, 10, 11 and 12 bits from bit 0 up, and the sum takes the
// rest: 14, 12, 10 and 8 bits. In format 1, 0x00300801 gives 1 from the low ten bits, 2 from the
// next ten and the sum 3. Tag and start counter are read on top of this without being cut from the
// sum: 0x70040201 yields the counter 7 and also the sum 0x1C01.
TEST(SdPrimaWords32, dif1_dif2_and_sum_sit_where_the_sd_format_says) {
    using W = uint32_t;
    check<W>({
        {"format 0",
         sd<W>(0, 0),
         {0x00040201, 0x0003FFFF, 0xFFFC0000},
         {dld(0, 0, 1, 1, 1, 0), dld(0, 0, 0, 0x1FF, 0x1FF, 0), dld(0, 0, 0x3FFF, 0, 0, 0)}},
        {"format 1: the sum is bits 20 to 31",
         sd<W>(0, 1),
         {0x00300801, 0xFFF00000},
         {dld(0, 0, 3, 1, 2, 0), dld(0, 0, 0xFFF, 0, 0, 0)}},
        {"format 2",
         sd<W>(0, 2),
         {0x017FFFFF, 0xFFC00000},
         {dld(0, 0, 5, 0x7FF, 0x7FF, 0), dld(0, 0, 0x3FF, 0, 0, 0)}},
        {"format 3", sd<W>(0, 3), {0xFFFFFFEF}, {dld(0, 0, 0xFF, 0xFEF, 0xFFF, 0)}},
        {"start counter and tag from the format",
         sd<W>(0, 0, {24, 4}, {28, 4}),
         {0x70040201},
         {dld(7, 0, 0x1C01, 1, 1, 0)}},
    });
}

// The differences keep their 32-bit places and the sum grows to 46, 44, 42 or 40 bits. In format 1
// the low 20 bits of 0xABCDEF1234501C09 are 0x01C09, so the differences are 9 and 7 and the sum is
// 0xABCDEF12345. A tag in the upper half overlaps the sum: the last row reads 5 as the tag and
// 0x5003 as the sum.
TEST(SdPrimaWords64, the_sum_takes_the_rest_of_the_word) {
    using W = uint64_t;
    check<W>({
        {"format 0", sd<W>(0, 0), {0xFFFFFFFFFFFFFFEFull}, {dld(0, 0, 0x3FFFFFFFFFFFull, 0x1EF, 0x1FF, 0)}},
        {"format 1", sd<W>(0, 1), {0xABCDEF1234501C09ull}, {dld(0, 0, 0xABCDEF12345ull, 9, 7, 0)}},
        {"format 2", sd<W>(0, 2), {0xFFFFFFFFFFFFFFEFull}, {dld(0, 0, 0x3FFFFFFFFFFull, 0x7EF, 0x7FF, 0)}},
        {"format 3", sd<W>(0, 3), {0x8000000000123456ull}, {dld(0, 0, 0x8000000000ull, 0x456, 0x123, 0)}},
        {"a tag from the format", sd<W>(0, 1, {32, 32}), {0x0000000500300801ull}, {dld(0, 0, 0x5003, 1, 2, 5)}},
    });
}

// Bit 31 marks a data word, which leaves 13, 11, 9 or 7 low sum bits for formats 0 to 3. A word
// without it gives no element; its value is shifted up by that count and added to later sums. In
// format 0 the word 1 contributes 1 << 13 = 0x2000. Before the first such word the high part is 0.
// The shift drops bits above 31, so 0x70000001 also contributes just 0x2000, and with the low part
// 0x1C01 the last row's sum is 0x3C01.
TEST(SdSecundaWords32, a_word_without_bit_31_sets_the_high_part_of_the_following_sums) {
    using W = uint32_t;
    // Placed between a high-part word and its data word, this sign shows that a sign does not
    // reset the high part.
    const W nop = test_signs::sign<W>(test_signs::kNop);
    check<W>({
        {"high part 0x2000", sd<W>(1, 0), {0x00000001, 0x80000000}, {dld(0, 0, 0x2000, 0, 0, 0)}},
        {"the high part holds until the next high-part word, signs between",
         sd<W>(1, 0),
         {0x80040201, 0x00000001, nop, 0x80000000, 0x80040201, 0x00000002, 0x80000000},
         {dld(0, 0, 1, 1, 1, 0), test_signs::acted(test_signs::kNop), dld(0, 0, 0x2000, 0, 0, 0),
          dld(0, 0, 0x2001, 1, 1, 0), dld(0, 0, 0x4000, 0, 0, 0)}},
        {"the high part is kept in 32 bits", sd<W>(1, 0), {0x7FFFFFFF, 0xFFFC0000}, {dld(0, 0, 0xFFFFFFFF, 0, 0, 0)}},
        // High part 1 << H under a data word whose low sum bits are all set.
        {"format 0", sd<W>(1, 0), {1, 0x80000000u | (0x1FFFu << 18)}, {dld(0, 0, 0x3FFF, 0, 0, 0)}},
        {"format 1", sd<W>(1, 1), {1, 0x80000000u | (0x7FFu << 20)}, {dld(0, 0, 0xFFF, 0, 0, 0)}},
        {"format 2", sd<W>(1, 2), {1, 0x80000000u | (0x1FFu << 22)}, {dld(0, 0, 0x3FF, 0, 0, 0)}},
        {"format 3",
         sd<W>(1, 3),
         {1, 0x80000000u | (0x7Fu << 24) | (0x123u << 12) | 0x456u},
         {dld(0, 0, 0xFF, 0x456, 0x123, 0)}},
        {"start counter and tag only for data words",
         sd<W>(1, 0, {24, 4}, {28, 3}),
         {0x70000001, 0xF0040201},
         {dld(7, 0, 0x3C01, 1, 1, 0)}},
    });
}

} // namespace
