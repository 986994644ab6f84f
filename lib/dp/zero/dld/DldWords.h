#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/unpack/FourWords.h"
#endif

#include "dp/PlacedPosition.h"
#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// A position difference of a delay-line word: wrapped below its threshold,
// less its offset.
struct DifDecoder {
    unsigned shift;
    uint64_t mask;
    int64_t threshold;
    int64_t wrap;
    int64_t offset;

    DifDecoder(const Field& field, int32_t wrap_threshold, unsigned wrap_width, int32_t dif_offset)
        : shift(field.shift),
          mask(field.read_mask),
          threshold(wrap_threshold),
          wrap(static_cast<int64_t>(shifted(1, wrap_width < 63 ? wrap_width : 63))),
          offset(dif_offset) {}

    static DifDecoder dif1(const Fields& in, const DldWordSettings& d) {
        return DifDecoder(in.dif1, d.dif1_wrap_threshold, d.dif1_wrap_width, d.dif1_offset);
    }
    static DifDecoder dif2(const Fields& in, const DldWordSettings& d) {
        return DifDecoder(in.dif2, d.dif2_wrap_threshold, d.dif2_wrap_width, d.dif2_offset);
    }

    int of(uint64_t word) const {
        int64_t v = static_cast<int64_t>((word >> shift) & mask);
        if (v < threshold) v += wrap;
        return static_cast<int32_t>(static_cast<uint32_t>(v - offset));
    }
};

#if defined(__SSE2__)
// DifDecoder::of on four 32-bit words at once. The field is read with a
// mask of at most 31 bits, so it and the threshold compare as signed 32-bit
// values, and of the sum only the low 32 bits are kept: 32-bit lanes give
// the same results.
class DifDecoder4 {
public:
    static bool fits(const DifDecoder& d) { return d.mask <= 0x7FFFFFFF; }

    explicit DifDecoder4(const DifDecoder& d)
        : field_(d.shift, d.mask),
          threshold_(_mm_set1_epi32(static_cast<int32_t>(d.threshold))),
          wrap_(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(d.wrap)))),
          offset_(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(d.offset)))) {}

    __m128i of(__m128i words) const {
        const __m128i v = field_.of(words);
        const __m128i below = _mm_cmplt_epi32(v, threshold_);
        return _mm_sub_epi32(_mm_add_epi32(v, _mm_and_si128(below, wrap_)), offset_);
    }

private:
    Field4 field_;
    __m128i threshold_;
    __m128i wrap_;
    __m128i offset_;
};
#endif

// The sum of sum modes 1 and 3 (and of 64-bit words): less its offset,
// wrapped at its width.
struct SimpleSum {
    uint64_t range; // 0: no wrap
    uint64_t offset;

    explicit SimpleSum(const DldWordSettings& d)
        : range(d.sum_wrap_width >= 64 ? 0 : uint64_t{1} << d.sum_wrap_width), offset(d.sum_offset) {}

    uint64_t of(uint64_t field) const {
        const uint64_t sum = field >= offset ? field - offset : field + (range - offset);
        return range != 0 ? sum & (range - 1) : sum;
    }
};

// Delay-line data words (data-word modes 1 and 4): positions and sum from
// the word itself, corrected, extended and transformed; 64-bit words also
// carry channel, quadrant and time tag. Each word readies a delay-line
// event; a 32-bit word without bit 31 in the extended time range is the
// high part of the sums that follow instead.
template <class Word, ZeroVariant V>
class DldWords {
public:
    explicit DldWords(ZeroParts<Word, V>& parts) : p_(parts) {}

    void decode(Word w);

private:
    uint64_t sum(uint64_t field, bool simple);
    // With a sign-counter epoch: the start counter extended when the words
    // carry one, else the sum.
    void extend(uint64_t& sum, uint64_t& start_counter) const;

    ZeroParts<Word, V>& p_;
};

template <class Word, ZeroVariant V>
void DldWords<Word, V>::decode(Word w) {
    const LoopSettings& s = p_.settings;
    const DldWordSettings& d = s.dld_words;
    if (!d.decodes_words()) return;
    const uint64_t word = static_cast<uint64_t>(w);
    constexpr bool wide = sizeof(Word) == 8;
    if (!wide && s.timing.extended_time_range && (word & 0x80000000u) == 0) {
        p_.sums.prefix = shifted(word, s.in.sum.width);
        return;
    }
    CurrentHit& hit = p_.hit;
    DldDraft& draft = p_.draft;
    const int type = s.device_type;
    const uint64_t field = s.in.sum.of(word);
    if (wide) {
        hit.channel = static_cast<uint32_t>(s.in.channel.of(word));
        if (type == vocabulary::kDevType4QDLD)
            draft.quadrant = static_cast<int>(field & 3u);
        else if (type == vocabulary::kDevType8SDLD)
            draft.quadrant = static_cast<int>(((field >> 1) & 3u) + 4 * (field & 1u));
        hit.tag = s.in.tag.of(word);
    }
    uint64_t start_counter = s.in.start_counter.present() ? s.in.start_counter.of(word) : hit.start_counter;
    int x = DifDecoder::dif1(s.in, d).of(word);
    int y = DifDecoder::dif2(s.in, d).of(word);
    uint64_t sum = this->sum(field, wide || d.sum_mode == 1 || d.sum_mode == 3);
    extend(sum, start_counter);

    // The layer bit of the sum field marks the second layer of 8SDLD.
    const bool second_layer = type == vocabulary::kDevType8SDLD && (field & 1u) != 0;
    p_.targets.transformation->apply(s.dld, x, y, second_layer, draft.quadrant);
    const PositionPlacement& at = s.dld.positions;
    const PlacedPosition placed_at = second_layer ? placed(x, y, at.x_shift_offset, at.y_shift_offset)
                                                  : placed(x, y, at.x_word_offset, at.y_word_offset);
    draft.dif1 = placed_at.x;
    draft.dif2 = placed_at.y;
    draft.sum = sum;
    draft.sumdif = 0;
    hit.start_counter = start_counter;
    draft.ready = true;
}

template <class Word, ZeroVariant V>
uint64_t DldWords<Word, V>::sum(uint64_t field, bool simple) {
    const DldWordSettings& d = p_.settings.dld_words;
    if (simple) return SimpleSum(d).of(field);
    return p_.sums.epochs.extend(field | p_.sums.prefix, d.sum_extension_width);
}

template <class Word, ZeroVariant V>
void DldWords<Word, V>::extend(uint64_t& sum, uint64_t& start_counter) const {
    const Subdevices& subdevices = p_.subdevices;
    const Fields& in = p_.settings.in;
    if (subdevices.epoch() == 0) return;
    if (in.start_counter.present())
        start_counter = subdevices.epochs(in.start_counter.width).added_to(start_counter);
    else if (in.sum.present())
        sum = subdevices.epochs(in.sum.width).added_to(sum);
}

} // namespace dp::zero
