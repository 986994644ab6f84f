#include "dp/zero/roads/PlainTdcWords.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/unpack/FourWords.h"
#endif

namespace dp::zero {

// TdcWords::decode, HitAssembly::assemble and EventEmission::tdc_event for
// the plain case: the epochs, the subdevice and the master-reset count
// change only at signs, so they are read once; the per-hit members are
// written once, after the last hit.
template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t PlainTdcWords<Word, V>::words(size_t i, size_t count) {
    using Words = StreamWords<Word>;
    ZeroParts<Word, V>& p = p_;
    EventRun<udps::TdcEventRecord>& run_of = p.runs.tdc;
    const uint32_t s = p.subdevices.current();
    const PlainTdcHits hits = this->hits();
    const uint32_t thread_bits = p.targets.thread_channel_bits(p.settings.thread_shift);
    // A run of the other kind goes before the first hit, as
    // EventRuns::next_tdc would hand it over.
    if (p.runs.dld.count != 0 && i < count && !Words::is_sign(p.block.load(i))) p.pass_events();
    const RunFill fill{true, s, 0, 0, p.subdevices.master_resets()};
    run_of.fill_from(run_of.count, fill);

    const size_t first = i;
    size_t run = run_of.count;
    udps::TdcEventRecord* const events = run_of.events.data();
    constexpr size_t kRunLength = EventRuns::kLength;
    // Taken once: the compiler cannot tell that the event writes leave it.
    const unsigned char* const block = p.block.bytes;
#if defined(__SSE2__)
    // Four 32-bit words without a sign among them are decoded side by side;
    // the time tag and the time of an event are neighbours, so they are
    // stored together.
    static_assert(offsetof(udps::TdcEventRecord, time_data) == offsetof(udps::TdcEventRecord, time_tag) + 8,
                  "time tag and time stored in one 16-byte write");
    const bool side_by_side = sizeof(Word) == 4 && hits.four_at_a_time();
    const __m128i thread_4 = _mm_set1_epi32(static_cast<int32_t>(thread_bits));
#endif
    for (; i < count; ++i) {
#if defined(__SSE2__)
        while (side_by_side && count - i >= 4 && kRunLength - run >= 4) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * sizeof(Word)));
            if (any_at_or_above(words, static_cast<uint32_t>(Words::kFirstSign))) break;
            const PlainTdcHits::Four four = hits.of4(words);
            alignas(16) uint32_t event_channels[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(event_channels), _mm_or_si128(four.channels, thread_4));
            const __m128i zero = _mm_setzero_si128();
            const __m128i wide_tags[2] = {_mm_unpacklo_epi32(four.tags, zero), _mm_unpackhi_epi32(four.tags, zero)};
            for (size_t k = 0; k < 4; ++k) {
                udps::TdcEventRecord& e = events[run + k];
                e.channel = event_channels[k];
                const __m128i tag_and_time = k % 2 == 0 ? _mm_unpacklo_epi64(wide_tags[k / 2], four.times[k / 2])
                                                        : _mm_unpackhi_epi64(wide_tags[k / 2], four.times[k / 2]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&e.time_tag), tag_and_time);
            }
            i += 4;
            run += 4;
        }
        if (i == count) break;
#endif
        const Word w = Words::load(block, i);
        if (Words::is_sign(w)) break;
        const PlainTdcHit hit = hits.of(static_cast<uint64_t>(w));
        if (run == kRunLength) {
            run_of.count = run;
            p.pass_events();
            run = 0;
            run_of.fill_from(0, fill);
        }
        udps::TdcEventRecord& e = events[run++];
        e.channel = hit.channel | thread_bits;
        e.time_tag = hit.tag;
        e.time_data = hit.time;
    }
    run_of.count = run;
    done(hits, first, i);
    return i;
}

template class PlainTdcWords<uint32_t, ZeroVariant::Zero>;
template class PlainTdcWords<uint64_t, ZeroVariant::Zero>;
template class PlainTdcWords<uint32_t, ZeroVariant::Two>;
template class PlainTdcWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
