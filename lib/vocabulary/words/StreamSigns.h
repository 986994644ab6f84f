#pragma once

#include <cstdint>

namespace vocabulary {

// The control signs of the device's stream: the sixteen values at the top of
// a word's range, the first sign plus a code. Codes 6 to 9 are the FLIM
// scan's marks; a camera's firmware gives them meanings of its own. A 64-bit stream carries them
// as whole words (0xFFFFFFFFFFFFFFF0 + code); the loops that read 32-bit
// units see the same codes in 0xFFFFFFF0 + code.
namespace stream_sign {

enum Code : unsigned {
    kEndOfMeasure = 0,
    kMasterRst = 1,
    kSubDeviceNumberFollow = 2,
    kDummyNop = 3,
    kPixelTimerOverflow = 3, // in the older FLIM stream
    kSignCounterRising = 4,
    kSignCounterFalling = 5,
    kLineEndWithMsb = 6,
    kLineEndWithLsb = 7,
    kPixelBeginWithLsb = 8,
    kPixelBeginWithMsb = 9,
    kMillisecondTick = 10,
    kStatBegin = 11,
    kStartMeasure = 12,
    kRamBegin = 13,
    kNop = 14,
    kMinusOne = 15, // the end of a measurement without the new signs
};

// The values that follow StatBegin (kStatBegin) and the cells that follow
// RamBegin (kRamBegin), each a 32-bit value; the word after them must be
// the end sign.
constexpr uint32_t kStatisticsValues = 64;
constexpr uint32_t kRamCells = 2048;

// The first sign of a stream of `Word`s (uint32_t or uint64_t).
template <class Word>
constexpr Word kFirst = static_cast<Word>(~Word{0} - 0xF);

// The sign word of `code`.
template <class Word>
constexpr Word word_of(unsigned code) {
    return static_cast<Word>(kFirst<Word> | code);
}

} // namespace stream_sign

} // namespace vocabulary
