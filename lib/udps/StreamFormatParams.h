#pragma once

#include <cstdint>

#include "zkTDC1.h"

namespace udps {

// One field of a packed event word: where its lowest bit sits and as many
// low-order ones as it is wide (0 when the field is absent).
template <class Word>
struct StreamField {
    Word mask = 0;
    Word position = 0;
    bool present() const { return mask != 0; }
};

enum class ElementKind : uint32_t { Tdc = 0, Dld = 1 };

// How an event-stream pipe packs events into words of the device's output
// format (Word is uint32_t or uint64_t, by the format's total bits) and which
// markers it puts into the stream.
template <class Word>
struct StreamFormatParams {
    StreamField<Word> time_tag;
    StreamField<Word> start_counter;
    ElementKind kind = ElementKind::Tdc;
    // TDC words.
    StreamField<Word> time_data;
    StreamField<Word> channel;
    StreamField<Word> sign_counter;
    // DLD words; the reset counter sits where the format has its sign counter.
    StreamField<Word> dif1;
    StreamField<Word> dif2;
    StreamField<Word> sum;
    StreamField<Word> rst_counter;
    // Millisecond marks, separators together with statistics blocks, FLIM device.
    bool millis = false;
    bool separators_with_statistics = false;
    bool flim = false;
};

// Describes the output format to an event-stream pipe: TDC words when the
// time-data field has a width, DLD words otherwise; the flags from the flow
// flags (statistics only when bits 0 and 1 are both set) and the detector kind.
template <class Word>
StreamFormatParams<Word> make_stream_format_params(const zk_tdc_format& format, bool flim_device);

// Mask of `length` low-order ones; a field as wide as the word or wider
// (lengths that describe no real field included) covers the whole word.
template <class Word>
Word field_mask(unsigned length) {
    constexpr unsigned kBits = sizeof(Word) * 8;
    if (length >= kBits) return ~Word{0};
    return static_cast<Word>((Word{1} << length) - 1);
}

} // namespace udps
