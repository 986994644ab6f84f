#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/chain/DataElements.h"
#include "dp/unpack/FieldExtractors.h"
#include "dp/unpack/FourWords.h"
#include "vocabulary/words/StreamSigns.h"

// Four plain 32-bit TDC words made into their elements side by side, for the
// extraction of time and channel alone (no start counter, no time tag): the
// elements the one-word extraction makes, written two 16-byte halves each.
namespace dp {
namespace fe {

using PlainRd32 = Pipeline<uint32_t, TimeChannelExtractor<uint32_t>, EndRd<uint32_t>>;

// Every other extraction goes one word at a time: `make` takes no word.
template <class Extract>
class FourElements {
public:
    explicit FourElements(const Extract&) {}

    template <class Out>
    size_t make(const unsigned char*, size_t i, size_t, Out&) const {
        return i;
    }
};

#if defined(__SSE2__)
static_assert(offsetof(TdcDataElement, start_counter) == 0 && offsetof(TdcDataElement, channel) == 8 &&
                  offsetof(TdcDataElement, time_data) == 16 && offsetof(TdcDataElement, time_tag) == 24 &&
                  sizeof(TdcDataElement) == 32,
              "an element is two 16-byte halves: start counter and channel, time and tag");

template <>
class FourElements<PlainRd32> {
public:
    explicit FourElements(const PlainRd32& extract)
        : time_(extract.step<0>().time().position, extract.step<0>().time().mask),
          channel_(extract.step<0>().channel().position, extract.step<0>().channel().mask) {}

    // The elements of the words from `i` on, four at a time while four
    // words without a control sign (`first_sign` or above) are left and the
    // run out has room for them; returns the index of the first word not
    // taken.
    template <class Out>
    size_t make(const unsigned char* bytes, size_t i, size_t words, Out& out) const {
        while (words - i >= 4 && out.room() >= 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
            if (any_at_or_above(four, kFirstSign)) break;
            make_four(four, &out.slot());
            out.keep(4);
            i += 4;
        }
        return i;
    }

private:
    static constexpr uint32_t kFirstSign = vocabulary::stream_sign::kFirst<uint32_t>;

    void make_four(__m128i words, TdcDataElement* out) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i channels = channel_.of(words);
        const __m128i times = time_.of(words);
        // Each 64-bit lane: a channel (or a time) widened with zeros.
        const __m128i wide_channels[2] = {_mm_unpacklo_epi32(channels, zero), _mm_unpackhi_epi32(channels, zero)};
        const __m128i wide_times[2] = {_mm_unpacklo_epi32(times, zero), _mm_unpackhi_epi32(times, zero)};
        for (size_t k = 0; k < 4; ++k) {
            const __m128i c = wide_channels[k / 2];
            const __m128i t = wide_times[k / 2];
            // Start counter 0, then the channel; the time, then tag 0.
            const __m128i head = k % 2 == 0 ? _mm_unpacklo_epi64(zero, c) : _mm_unpackhi_epi64(zero, c);
            const __m128i tail = k % 2 == 0 ? _mm_unpacklo_epi64(t, zero) : _mm_unpackhi_epi64(t, zero);
            auto* halves = reinterpret_cast<__m128i*>(out + k);
            _mm_storeu_si128(halves, head);
            _mm_storeu_si128(halves + 1, tail);
        }
    }

    Field4 time_;
    Field4 channel_;
};
#endif

} // namespace fe
} // namespace dp
