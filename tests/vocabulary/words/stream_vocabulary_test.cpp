#include <gtest/gtest.h>

#include <cstdint>

#include "vocabulary/words/StreamFraming.h"
#include "vocabulary/words/StreamSigns.h"

namespace stream_vocabulary_test {

// A control sign is the first sign or-ed with its code: 0xFFFFFFF0 + code in
// a 32-bit stream, 0xFFFFFFFFFFFFFFF0 + code in a 64-bit one.
TEST(StreamSigns, each_code_gives_its_word_in_both_widths) {
    const struct {
        unsigned code;
        uint32_t word32;
        uint64_t word64;
    } cases[] = {
        {vocabulary::stream_sign::kEndOfMeasure, 0xFFFFFFF0u, 0xFFFFFFFFFFFFFFF0ull},
        {vocabulary::stream_sign::kSubDeviceNumberFollow, 0xFFFFFFF2u, 0xFFFFFFFFFFFFFFF2ull},
        {vocabulary::stream_sign::kDummyNop, 0xFFFFFFF3u, 0xFFFFFFFFFFFFFFF3ull},
        {vocabulary::stream_sign::kMillisecondTick, 0xFFFFFFFAu, 0xFFFFFFFFFFFFFFFAull},
        {vocabulary::stream_sign::kStatBegin, 0xFFFFFFFBu, 0xFFFFFFFFFFFFFFFBull},
        {vocabulary::stream_sign::kStartMeasure, 0xFFFFFFFCu, 0xFFFFFFFFFFFFFFFCull},
        {vocabulary::stream_sign::kRamBegin, 0xFFFFFFFDu, 0xFFFFFFFFFFFFFFFDull},
        {vocabulary::stream_sign::kNop, 0xFFFFFFFEu, 0xFFFFFFFFFFFFFFFEull},
        {vocabulary::stream_sign::kMinusOne, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(vocabulary::stream_sign::word_of<uint32_t>(c.code), c.word32);
        EXPECT_EQ(vocabulary::stream_sign::word_of<uint64_t>(c.code), c.word64);
    }
    EXPECT_EQ(vocabulary::stream_sign::kFirst<uint32_t>, 0xFFFFFFF0u);
    EXPECT_EQ(vocabulary::stream_sign::kFirst<uint64_t>, 0xFFFFFFFFFFFFFFF0ull);
}

// Device classes 1 and 3 frame their stream in 16-bit units; the others
// deliver whole words.
TEST(StreamFraming, classes_one_and_three_frame_in_16_bit_units) {
    for (int device_class : {1, 3}) EXPECT_TRUE(vocabulary::frames_16_bit_units(device_class)) << device_class;
    for (int device_class : {0, 2, 4, 45, 601, -1})
        EXPECT_FALSE(vocabulary::frames_16_bit_units(device_class)) << device_class;
}

} // namespace stream_vocabulary_test
