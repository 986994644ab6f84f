#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dp/unpack/FieldExtractors.h"
#include "vocabulary/words/StreamSigns.h"
#include "zkTDC1.h"

namespace dp::zero {

// Where data words go: inputs with a time-data field carry TDC hits, the
// others delay-line coordinates.
enum class Path { Tdc, Dld };

// Stream words of type Word (uint32_t or uint64_t): the sixteen values at
// the top of the range are control signs. Words are read and written with
// memcpy, since a block may start anywhere.
//
// 64-bit streams are read in whole words, as the other loops and the
// simulated device read them: a sign is the whole word
// 0xFFFFFFFFFFFFFFF0 + code, and the high half of a sign or of a data word is
// never a word of its own. Taken as a word, the high half 0xFFFFFFFF of every
// sign would read as code 15 and, without the new signs, end the measurement
// that StartMeasure had just begun. So without the new signs a 64-bit
// measurement ends at EndOfMeasure or at the word of all ones, with them at
// EndOfMeasure only.
template <class Word>
struct StreamWords {
    static constexpr Word kAllOnes = static_cast<Word>(~Word{0});
    static constexpr Word kFirstSign = vocabulary::stream_sign::kFirst<Word>;

    static bool is_sign(Word w) { return w >= kFirstSign; }
    static unsigned code_of(Word w) { return static_cast<unsigned>(w & 0xF); }
    // The word that ends a measurement: -1, or the first sign with the new
    // signs.
    static Word end_word(bool new_signs) { return new_signs ? kFirstSign : kAllOnes; }

    static Word load(const unsigned char* block, size_t i) {
        Word w;
        std::memcpy(&w, block + i * sizeof(Word), sizeof(Word));
        return w;
    }
    static void store(unsigned char* block, size_t i, Word w) {
        std::memcpy(block + i * sizeof(Word), &w, sizeof(Word));
    }
};

// The block being decoded, in place: signs may be overwritten and the local
// time sorting reorders words. `readable` words from `bytes` on may be read,
// the carried look-ahead tail included.
template <class Word>
struct BlockWords {
    unsigned char* bytes = nullptr;
    size_t readable = 0;

    Word load(size_t i) const { return StreamWords<Word>::load(bytes, i); }
    void store(size_t i, Word w) const { StreamWords<Word>::store(bytes, i, w); }
};

// One field of a word, placed by a zk_tdc_format.
struct Field {
    unsigned offset = 0;
    unsigned width = 0;
    uint64_t mask = 0;
    // What `of` uses: a field beyond the word reads as 0 without a branch
    // per word.
    unsigned shift = 0;
    uint64_t read_mask = 0;

    bool present() const { return width != 0; }
    uint64_t of(uint64_t word) const { return (word >> shift) & read_mask; }
    // The value placed into the field of an output word.
    uint64_t put(uint64_t value) const { return offset >= 64 ? 0 : (value & mask) << offset; }
};

inline Field field(unsigned offset, unsigned width) {
    Field f;
    f.offset = offset;
    f.width = width;
    f.mask = fe::field_mask<uint64_t>(width);
    f.shift = offset >= 64 ? 0 : offset;
    f.read_mask = offset >= 64 ? 0 : f.mask;
    return f;
}

// The fields of a format's words.
struct Fields {
    Field channel, time, tag, start_counter, dif1, dif2, sum, sign_counter;
};

inline Fields fields_of(const zk_tdc_format& f) {
    Fields fields;
    fields.channel = field(f.channel_offset, f.channel_length);
    fields.time = field(f.time_data_offset, f.time_data_length);
    fields.tag = field(f.time_tag_offset, f.time_tag_length);
    fields.start_counter = field(f.start_counter_offset, f.start_counter_length);
    fields.dif1 = field(f.dif1_offset, f.dif1_length);
    fields.dif2 = field(f.dif2_offset, f.dif2_length);
    fields.sum = field(f.sum_offset, f.sum_length);
    fields.sign_counter = field(f.sign_counter_offset, f.sign_counter_length);
    return fields;
}

} // namespace dp::zero
