#pragma once

// Four 32-bit data words decoded side by side in SSE2 lanes, for the runs
// of plain data words in the word loops.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace dp {

// A field of four 32-bit words at once: (word >> shift) & mask, as
// data processing zero's Field::of (dp/zero/StreamWords.h) gives it for
// 32-bit words (a shift past the word reads 0; mask bits above the word do
// not matter).
class Field4 {
public:
    Field4(unsigned shift, uint64_t mask)
        : shift_(_mm_cvtsi32_si128(static_cast<int>(shift < 32 ? shift : 32))),
          mask_(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(mask)))) {}

    __m128i of(__m128i words) const { return _mm_and_si128(_mm_srl_epi32(words, shift_), mask_); }

private:
    __m128i shift_;
    __m128i mask_;
};

// The reverse of Field4 for an output word: (value & mask) << shift in each
// of four 32-bit lanes, as a stream word's field placer gives it (`shift`
// below 32).
class Place4 {
public:
    Place4(uint32_t mask, unsigned shift)
        : mask_(_mm_set1_epi32(static_cast<int32_t>(mask))), shift_(_mm_cvtsi32_si128(static_cast<int>(shift))) {}

    __m128i of(__m128i values) const { return _mm_sll_epi32(_mm_and_si128(values, mask_), shift_); }

private:
    __m128i mask_;
    __m128i shift_;
};

// The low 32 bits of four 64-bit values, two in each of `first` and
// `second`, in order.
inline __m128i low_halves(__m128i first, __m128i second) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second),
                                           _MM_SHUFFLE(2, 0, 2, 0)));
}

// Four 32-bit values widened to 64 bits, stored at `out`.
inline void store_widened(__m128i values, uint64_t* out) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(values, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(values, zero));
}

// The last of four 32-bit values.
inline uint32_t last_of(__m128i values) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(values, _MM_SHUFFLE(3, 3, 3, 3))));
}

// Whether any of four 32-bit words is `first_sign` or above.
inline bool any_at_or_above(__m128i words, uint32_t first_sign) {
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>((first_sign - 1) ^ 0x80000000u));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_xor_si128(words, bias), limit)) != 0;
}

// The epoch extension of four 32-bit time fields (a field with its top bit
// set gets the latched epochs, the others the current ones), widened to 64
// bits and shifted right by the time binning: lanes 0 and 1 come out in
// `first`, 2 and 3 in `second`. `top` is the field's top bit; one above 32
// bits is set in no 32-bit value.
class EpochAdd4 {
public:
    EpochAdd4(uint64_t top, uint64_t current, uint64_t latched, unsigned binning)
        : top_(_mm_set1_epi32(static_cast<int32_t>(top <= 0xFFFFFFFFu ? static_cast<uint32_t>(top) : 0u))),
          current_(_mm_set1_epi64x(static_cast<long long>(current))),
          latched_(_mm_set1_epi64x(static_cast<long long>(latched))),
          binning_(_mm_cvtsi32_si128(static_cast<int>(binning))),
          unchanged_(current == 0 && latched == 0 && binning == 0) {}

    // No epochs and no binning: the times are the fields.
    bool unchanged() const { return unchanged_; }

    void of(__m128i values, __m128i& first, __m128i& second) const {
        const __m128i zero = _mm_setzero_si128();
        // No epochs yet and no binning (a stream without sign-counter
        // signs): the fields are the times.
        if (unchanged_) {
            first = _mm_unpacklo_epi32(values, zero);
            second = _mm_unpackhi_epi32(values, zero);
            return;
        }
        const __m128i current = _mm_cmpeq_epi32(_mm_and_si128(values, top_), zero);
        first = widened_sum(_mm_unpacklo_epi32(values, zero), _mm_unpacklo_epi32(current, current));
        second = widened_sum(_mm_unpackhi_epi32(values, zero), _mm_unpackhi_epi32(current, current));
    }

private:
    __m128i widened_sum(__m128i values, __m128i current) const {
        const __m128i epochs = _mm_or_si128(_mm_and_si128(current, current_), _mm_andnot_si128(current, latched_));
        return _mm_srl_epi64(_mm_add_epi64(values, epochs), binning_);
    }

    __m128i top_;
    __m128i current_;
    __m128i latched_;
    __m128i binning_;
    bool unchanged_;
};

} // namespace dp

#endif
