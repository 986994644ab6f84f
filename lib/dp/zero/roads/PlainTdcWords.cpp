#include "dp/zero/roads/PlainTdcWords.h"

#include <cstddef>

#include "dp/zero/roads/TdcHitRuns.h"

namespace dp::zero {

// TdcWords::decode, HitAssembly::assemble and EventEmission::tdc_event for
// the plain case: the epochs, the subdevice and the master-reset count
// change only at signs, so they are read once; the per-hit members are
// written once, after the last hit.
template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t PlainTdcWords<Word, V>::words(size_t i, size_t count) {
    const PlainTdcHits hits = this->hits();
    const uint32_t thread_bits = p_.targets.thread_channel_bits(p_.settings.thread_shift);
#if defined(__SSE2__)
    // The time tag and the time of an event are neighbours, so they are
    // stored together.
    static_assert(offsetof(udps::TdcEventRecord, time_data) == offsetof(udps::TdcEventRecord, time_tag) + 8,
                  "time tag and time stored in one 16-byte write");
    const __m128i thread_4 = _mm_set1_epi32(static_cast<int32_t>(thread_bits));
    const auto write_four = [&](__m128i words, udps::TdcEventRecord* at) {
        const PlainTdcHits::Four four = hits.of4(words);
        alignas(16) uint32_t event_channels[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(event_channels), _mm_or_si128(four.channels, thread_4));
        const __m128i zero = _mm_setzero_si128();
        const __m128i wide_tags[2] = {_mm_unpacklo_epi32(four.tags, zero), _mm_unpackhi_epi32(four.tags, zero)};
        for (size_t k = 0; k < 4; ++k) {
            udps::TdcEventRecord& e = at[k];
            e.channel = event_channels[k];
            const __m128i tag_and_time = k % 2 == 0 ? _mm_unpacklo_epi64(wide_tags[k / 2], four.times[k / 2])
                                                    : _mm_unpackhi_epi64(wide_tags[k / 2], four.times[k / 2]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&e.time_tag), tag_and_time);
        }
    };
#else
    const auto write_four = [](const auto&, udps::TdcEventRecord*) {};
#endif
    const size_t first = i;
    i = tdc_hits_into_runs(p_, i, count, sizeof(Word) == 4 && hits.four_at_a_time(), write_four,
                           [&](uint64_t word, udps::TdcEventRecord& e) {
                               const PlainTdcHit hit = hits.of(word);
                               e.channel = hit.channel | thread_bits;
                               e.time_tag = hit.tag;
                               e.time_data = hit.time;
                           });
    done(hits, first, i);
    return i;
}

template class PlainTdcWords<uint32_t, ZeroVariant::Zero>;
template class PlainTdcWords<uint64_t, ZeroVariant::Zero>;
template class PlainTdcWords<uint32_t, ZeroVariant::Two>;
template class PlainTdcWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
