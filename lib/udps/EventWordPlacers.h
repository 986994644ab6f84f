#pragma once

#include <cstdint>

#include "udps/EventRecords.h"
#include "udps/StreamFormatParams.h"

namespace udps {

// A field of the output word: (value AND mask) moved to its place, the
// shift count wrapped at the word width as the hardware's shifter does. A
// field the format leaves out has mask 0 and adds nothing.
template <class Word>
struct Placer {
    Word mask;
    unsigned shift;
    explicit Placer(const StreamField<Word>& field)
        : mask(field.mask), shift(static_cast<unsigned>(field.position % (sizeof(Word) * 8))) {}
    Word of(uint64_t value) const { return static_cast<Word>((static_cast<Word>(value) & mask) << shift); }
};

// The fields of a TDC event word, taken out of the format once. A run is
// packed from a local copy, so that the compiler keeps them in registers
// instead of reading them again after every store to the output.
template <class Word>
struct TdcPlacers {
    Placer<Word> time, channel, start_counter, sign_counter, time_tag;
    explicit TdcPlacers(const StreamFormatParams<Word>& p)
        : time(p.time_data),
          channel(p.channel),
          start_counter(p.start_counter),
          sign_counter(p.sign_counter),
          time_tag(p.time_tag) {}
    Word word_of(const TdcEventRecord& e) const {
        Word word = time.of(e.time_data) | channel.of(e.channel);
        if (start_counter.mask != 0) word |= start_counter.of(e.start_counter);
        if (sign_counter.mask != 0) word |= sign_counter.of(e.master_rst_counter);
        if (time_tag.mask != 0) word |= time_tag.of(e.time_tag);
        return word;
    }
};

template <class Word>
struct DldPlacers {
    Placer<Word> dif1, dif2, sum, start_counter, rst_counter;
    explicit DldPlacers(const StreamFormatParams<Word>& p)
        : dif1(p.dif1), dif2(p.dif2), sum(p.sum), start_counter(p.start_counter), rst_counter(p.rst_counter) {}
    Word word_of(const DldEventRecord& e) const {
        Word word = dif1.of(e.dif1) | dif2.of(e.dif2) | sum.of(static_cast<uint64_t>(e.sum));
        if (start_counter.mask != 0) word |= start_counter.of(e.start_counter);
        if (rst_counter.mask != 0) word |= rst_counter.of(e.master_rst_counter);
        return word;
    }
};

} // namespace udps
