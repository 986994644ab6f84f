#include "dp/zero/roads/StartCounterTdcWords.h"

#include <cstddef>

#include "dp/zero/roads/TdcHitRuns.h"

namespace dp::zero {

template <class Word, ZeroVariant V>
StartCounterHits StartCounterTdcWords<Word, V>::hits() const {
    const LoopSettings& s = p_.settings;
    const unsigned width = s.in.start_counter.width;
    const EpochExtension epochs = s.rd_format >= 0 ? p_.subdevices.epochs(width) : EpochExtension(0, 0, width);
    return StartCounterHits(s.in, epochs, s.timing.time_binning_shift);
}

template <class Word, ZeroVariant V>
void StartCounterTdcWords<Word, V>::done(const StartCounterHit& last, size_t n) {
    if (n == 0) return;
    p_.hit.left_by(last.channel, last.time, last.tag, last.start_counter);
    p_.measurement.event_count += static_cast<uint32_t>(n);
}

template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t StartCounterTdcWords<Word, V>::words(size_t i, size_t count) {
    if (eight_bit_scheme()) {
        // Each hit's time depends on the start counter before it: one at a
        // time, in order, the last one kept as it was read.
        const LoopSettings& s = p_.settings;
        const Fields& in = s.in;
        const unsigned binning = s.timing.time_binning_shift;
        Subdevices& subdevices = p_.subdevices;
        StartCounterHit last{};
        const size_t first = i;
        i = hits_into_runs(i, count, nullptr, [&](uint64_t word) {
            const uint64_t counter = in.start_counter.of(word);
            const uint64_t time = in.time.of(word) + subdevices.start_counter_time(counter);
            last = {static_cast<uint32_t>(in.channel.of(word)), time >> binning, in.tag.of(word), counter};
            return last;
        });
        done(last, i - first);
        return i;
    }
    const StartCounterHits hits = this->hits();
    const size_t first = i;
    i = hits_into_runs(i, count, &hits, [&hits](uint64_t word) { return hits.of(word); });
    // The hits depend on their words alone: the last one is read again.
    if (i != first) done(hits.of(static_cast<uint64_t>(p_.block.load(i - 1))), i - first);
    return i;
}

// TdcWords::decode, HitAssembly::assemble and EventEmission::tdc_event for
// hits with a start counter: the epochs, the subdevice and the master-reset
// count change only at signs, so they are read once; the per-hit members
// are written once, after the last hit.
template <class Word, ZeroVariant V>
template <class Read>
size_t StartCounterTdcWords<Word, V>::hits_into_runs(size_t i, size_t count, const StartCounterHits* hits,
                                                     Read read) {
    const uint32_t thread_bits = p_.targets.thread_channel_bits(p_.settings.thread_shift);
#if defined(__SSE2__)
    // Start counter, time tag and time of an event are neighbours.
    static_assert(offsetof(udps::TdcEventRecord, time_tag) == offsetof(udps::TdcEventRecord, start_counter) + 8,
                  "start counter and time tag stored in one 16-byte write");
    static_assert(offsetof(udps::TdcEventRecord, time_data) == offsetof(udps::TdcEventRecord, time_tag) + 8,
                  "the time follows the time tag");
    const bool side_by_side = sizeof(Word) == 4 && hits != nullptr && hits->four_at_a_time();
    const __m128i thread_4 = _mm_set1_epi32(static_cast<int32_t>(thread_bits));
    const auto write_four = [&](__m128i words, udps::TdcEventRecord* at) {
        const StartCounterHits::Four four = hits->of4(words);
        alignas(16) uint32_t event_channels[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(event_channels), _mm_or_si128(four.channels, thread_4));
        const __m128i zero = _mm_setzero_si128();
        const __m128i wide_tags[2] = {_mm_unpacklo_epi32(four.tags, zero), _mm_unpackhi_epi32(four.tags, zero)};
        for (size_t k = 0; k < 4; ++k) {
            udps::TdcEventRecord& e = at[k];
            e.channel = event_channels[k];
            const __m128i counter = four.start_counters[k / 2];
            const __m128i tag = wide_tags[k / 2];
            const __m128i time = four.times[k / 2];
            const __m128i counter_and_tag = k % 2 == 0 ? _mm_unpacklo_epi64(counter, tag)
                                                       : _mm_unpackhi_epi64(counter, tag);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&e.start_counter), counter_and_tag);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&e.time_data),
                             k % 2 == 0 ? time : _mm_unpackhi_epi64(time, time));
        }
    };
#else
    (void)hits;
    const bool side_by_side = false;
    const auto write_four = [](const auto&, udps::TdcEventRecord*) {};
#endif
    const size_t first = i;
    i = tdc_hits_into_runs(p_, i, count, side_by_side, write_four, [&](uint64_t word, udps::TdcEventRecord& e) {
        const StartCounterHit hit = read(word);
        e.channel = hit.channel | thread_bits;
        e.start_counter = hit.start_counter;
        e.time_tag = hit.tag;
        e.time_data = hit.time;
    });
    // The start counter differs from hit to hit: every event wrote its own
    // over the fill, which therefore no longer holds.
    if (i != first) p_.runs.tdc.fill = RunFill{};
    return i;
}

template class StartCounterTdcWords<uint32_t, ZeroVariant::Zero>;
template class StartCounterTdcWords<uint64_t, ZeroVariant::Zero>;
template class StartCounterTdcWords<uint32_t, ZeroVariant::Two>;
template class StartCounterTdcWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
