#include "dp/zero/roads/PlainDldWords.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/PlacedPosition.h"
#include "dp/unpack/FourWords.h"
#endif

#include "dp/zero/dld/DldWords.h"
#include "dp/zero/events/EventEmission.h"

namespace dp::zero {

namespace {

// DldWords::decode for runs of plain 2D delay-line words: the positions of
// a run are decoded first and transformed in one call. The transformation
// sees the same positions in the same order as word by word, so it draws
// the same dither. What stays fixed between two signs (fields, wraps,
// offsets, epochs, subdevice, group, master-reset count) is taken once.
template <class Word, ZeroVariant V>
class DldRuns {
public:
    static constexpr size_t kRunLength = EventRuns::kLength;

    explicit DldRuns(ZeroParts<Word, V>& parts)
        : p(parts),
          x_offset(parts.settings.dld.positions.x_word_offset),
          y_offset(parts.settings.dld.positions.y_word_offset),
          offsets_are_ints(within_int(x_offset) && within_int(y_offset)),
          dif1(DifDecoder::dif1(parts.settings.in, parts.settings.dld_words)),
          dif2(DifDecoder::dif2(parts.settings.in, parts.settings.dld_words)),
          sum_field(parts.settings.in.sum),
          simple(parts.settings.dld_words.sum_mode == 1 || parts.settings.dld_words.sum_mode == 3),
          simple_sum(parts.settings.dld_words),
          // No extended time range here: the prefix stays as it is.
          sum_prefix(parts.sums.prefix),
          extension_width(parts.settings.dld_words.sum_extension_width),
          epochs(parts.sums.epochs),
          // DldWords::extend: without a start-counter field the epoch goes
          // into the sum.
          extends(parts.subdevices.epoch() != 0 && sum_field.present()),
          sign_epochs(parts.subdevices.epochs(sum_field.width))
#if defined(__SSE2__)
          ,
          side_by_side(sizeof(Word) == 4 && DifDecoder4::fits(dif1) && DifDecoder4::fits(dif2)),
          dif1_4(dif1),
          dif2_4(dif2),
          // The sum field of four words, for the epoch mode while its counts
          // are 0 (see SumEpochs::passes_small_sums), with or without the
          // sign epochs added.
          small_sums(sum_prefix == 0),
          sum_4(sum_field.shift, sum_field.read_mask),
          sign_epochs_4(sign_epochs.top, sign_epochs.low, sign_epochs.high, 0)
#endif
    {
    }

    // The next run from `i` on, up to kRunLength words, a sign or `count`,
    // decoded and transformed; its length, 0 at a sign or at `count`. The
    // sum mode and the epoch extension are chosen once, outside the loop.
    size_t next(size_t& i, size_t count) {
        const size_t n = simple ? (extends ? decode<true, true>(i, count) : decode<true, false>(i, count))
                                : (extends ? decode<false, true>(i, count) : decode<false, false>(i, count));
        if (n == 0) return 0;
        p.sums.epochs = epochs;
        p.targets.transformation->apply_run(p.settings.dld, xs.data(), ys.data(), n, false, p.draft.quadrant);
        return n;
    }

    // What a run of `n` words leaves behind once `made` of its events were
    // handed on: the count, and the draft of its last word.
    void ended(size_t n, uint32_t made) {
        p.measurement.event_count += made;
        DldDraft& draft = p.draft;
        const PlacedPosition last = placed(xs[n - 1], ys[n - 1], x_offset, y_offset);
        draft.dif1 = last.x;
        draft.dif2 = last.y;
        draft.sum = sums[n - 1];
        draft.sumdif = 0;
        draft.ready = false;
    }

    ZeroParts<Word, V>& p;
    const int64_t x_offset;
    const int64_t y_offset;
    // Whether four positions at a time can take the offsets in 32 bits.
    const bool offsets_are_ints;
    std::array<int, kRunLength> xs;
    std::array<int, kRunLength> ys;
    std::array<uint64_t, kRunLength> sums;

private:
    template <bool kSimple, bool kExtended>
    uint64_t sum_of(uint64_t word) {
        const uint64_t field = sum_field.of(word);
        uint64_t sum;
        if constexpr (kSimple)
            sum = simple_sum.of(field);
        else
            sum = epochs.extend(field | sum_prefix, extension_width);
        if constexpr (kExtended) sum = sign_epochs.added_to(sum);
        return sum;
    }

    // Four words without a sign among them get their positions decoded
    // side by side.
    template <bool kSimple, bool kExtended>
    size_t decode(size_t& i, size_t count) {
        using Words = StreamWords<Word>;
        const unsigned char* const block = p.block.bytes;
        size_t n = 0;
        while (i < count && n < kRunLength) {
#if defined(__SSE2__)
            if (side_by_side && count - i >= 4 && kRunLength - n >= 4) {
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * sizeof(Word)));
                if (!any_at_or_above(words, static_cast<uint32_t>(Words::kFirstSign))) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(xs.data() + n), dif1_4.of(words));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(ys.data() + n), dif2_4.of(words));
                    bool sums_made = false;
                    if constexpr (!kSimple) {
                        if (small_sums && epochs.passes_small_sums()) {
                            const __m128i fields = sum_4.of(words);
                            if constexpr (kExtended) {
                                // EpochExtension::added_to, four lanes wide.
                                __m128i first;
                                __m128i second;
                                sign_epochs_4.of(fields, first, second);
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + n), first);
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + n + 2), second);
                            } else {
                                store_widened(fields, sums.data() + n);
                            }
                            epochs.previous = last_of(fields);
                            sums_made = true;
                        }
                    }
                    if (!sums_made) {
                        for (size_t k = 0; k < 4; ++k)
                            sums[n + k] = sum_of<kSimple, kExtended>(Words::load(block, i + k));
                    }
                    i += 4;
                    n += 4;
                    continue;
                }
            }
#endif
            const Word w = Words::load(block, i);
            if (Words::is_sign(w)) break;
            const uint64_t word = static_cast<uint64_t>(w);
            xs[n] = dif1.of(word);
            ys[n] = dif2.of(word);
            sums[n] = sum_of<kSimple, kExtended>(word);
            ++n;
            ++i;
        }
        return n;
    }

    const DifDecoder dif1;
    const DifDecoder dif2;
    const Field sum_field;
    const bool simple;
    const SimpleSum simple_sum;
    const uint64_t sum_prefix;
    const unsigned extension_width;
    SumEpochs epochs;
    const bool extends;
    const EpochExtension sign_epochs;
#if defined(__SSE2__)
    const bool side_by_side;
    const DifDecoder4 dif1_4;
    const DifDecoder4 dif2_4;
    const bool small_sums;
    const Field4 sum_4;
    const EpochAdd4 sign_epochs_4;
#endif
};

// Bins the runs from next() on straight through the stage of the one pipe
// that takes events, as EventEmission::dld_event would make their events:
// the positions after the offsets (negative ones dropped), the sums after
// the binning shift, the group as the channel. Each offer of the stage
// takes whole runs up to `per_offer` words and stops at a sign or `count`.
template <class Word, ZeroVariant V>
class DldPositionBinner final : public udps::iDldPositionBinner {
public:
    DldPositionBinner(DldRuns<Word, V>& runs, size_t from, size_t count, uint32_t channel, unsigned binning,
                      size_t per_offer)
        : runs_(runs), next_(from), count_(count), channel_(channel), binning_(binning), per_offer_(per_offer) {}

    size_t next() const { return next_; }
    // A sign or `count` was reached.
    bool done() const { return done_; }

    [[gnu::flatten]] void bin(udps::iDldPositionStage& stage) override {
        constexpr size_t kRunLength = DldRuns<Word, V>::kRunLength;
        DldRuns<Word, V>& r = runs_;
        size_t i = next_;
        const size_t first = i;
        while (!done_ && i - first < per_offer_) {
            const size_t n = r.next(i, count_);
            if (n == 0) {
                done_ = true;
                break;
            }
            uint32_t made = 0;
            size_t k = 0;
#if defined(__SSE2__)
            // Four events at a time while none of them is dropped: no sum is
            // negative or wrapped (a cut position wraps or stays negative
            // whatever the offset), so keep() would place them alike. Offsets
            // beyond the int range leave every event to keep().
            const __m128i x_offsets = _mm_set1_epi32(static_cast<int>(r.x_offset));
            const __m128i y_offsets = _mm_set1_epi32(static_cast<int>(r.y_offset));
            const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(binning_));
            const bool four_at_a_time = r.offsets_are_ints;
            for (; four_at_a_time && k + 4 <= n; k += 4) {
                const __m128i xa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.xs.data() + k));
                const __m128i ya = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.ys.data() + k));
                const __m128i x = _mm_add_epi32(xa, x_offsets);
                const __m128i y = _mm_add_epi32(ya, y_offsets);
                // The sign bit of each: set where the sum went negative or wrapped.
                const __m128i x_wrapped = _mm_and_si128(_mm_xor_si128(xa, x), _mm_xor_si128(x_offsets, x));
                const __m128i y_wrapped = _mm_and_si128(_mm_xor_si128(ya, y), _mm_xor_si128(y_offsets, y));
                const __m128i dropped = _mm_or_si128(_mm_or_si128(x, y), _mm_or_si128(x_wrapped, y_wrapped));
                if (_mm_movemask_ps(_mm_castsi128_ps(dropped)) != 0) {
                    keep(k, 4, made);
                    continue;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(xs_.data() + made), x);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(ys_.data() + made), y);
                const auto* sums = reinterpret_cast<const __m128i*>(r.sums.data() + k);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(ts_.data() + made),
                                 _mm_srl_epi64(_mm_loadu_si128(sums), shift));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(ts_.data() + made + 2),
                                 _mm_srl_epi64(_mm_loadu_si128(sums + 1), shift));
                made += 4;
            }
#endif
            keep(k, n - k, made);
            if (made != 0) stage.bin({channel_, xs_.data(), ys_.data(), ts_.data(), made});
            r.ended(n, made);
            if (n < kRunLength) done_ = true;
        }
        next_ = i;
    }

private:
    // The events from `k` on, `count` of them, that are not dropped, after
    // the events `made` so far.
    void keep(size_t k, size_t count, uint32_t& made) {
        DldRuns<Word, V>& r = runs_;
        const int64_t x_offset = r.x_offset;
        const int64_t y_offset = r.y_offset;
        const unsigned binning = binning_;
        for (const size_t end = k + count; k < end; ++k) {
            const PlacedPosition at = placed(r.xs[k], r.ys[k], x_offset, y_offset);
            if (at.x < 0 || at.y < 0) continue;
            xs_[made] = static_cast<uint32_t>(at.x);
            ys_[made] = static_cast<uint32_t>(at.y);
            // As the record's signed sum reads back.
            ts_[made] = static_cast<uint64_t>(static_cast<int64_t>(r.sums[k] >> binning));
            ++made;
        }
    }

    DldRuns<Word, V>& runs_;
    size_t next_;
    const size_t count_;
    const uint32_t channel_;
    const unsigned binning_;
    const size_t per_offer_;
    bool done_ = false;
    std::array<uint32_t, DldRuns<Word, V>::kRunLength> xs_;
    std::array<uint32_t, DldRuns<Word, V>::kRunLength> ys_;
    std::array<uint64_t, DldRuns<Word, V>::kRunLength> ts_;
};

} // namespace

// DldWords::decode and EventEmission::dld_event for runs of plain 2D
// delay-line words: the runs are decoded and transformed by DldRuns, then
// their events are made in the same order as word by word, or binned
// straight through an image's stage. The per-event members are written
// once, after the run.
template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t PlainDldWords<Word, V>::words(size_t i, size_t count) {
    using Words = StreamWords<Word>;
    constexpr size_t kRunLength = EventRuns::kLength;
    ZeroParts<Word, V>& p = p_;
    const LoopSettings& settings = p.settings;
    // Events without a time tag or a debug sum are built here; the others
    // go through EventEmission::dld_event.
    const bool direct = !settings.in.tag.present() && settings.debug_level != 5;
    const unsigned binning = settings.timing.time_binning_shift;
    const uint32_t s = p.subdevices.current();
    const uint32_t group = static_cast<uint32_t>(p.assemblers.group.last_group());
    const uint64_t start_counter = p.hit.start_counter;
    const uint32_t master_reset = p.subdevices.master_resets();
    EventRun<udps::DldEventRecord>& run_of = p.runs.dld;
    udps::DldEventRecord* const events = run_of.events.data();
    DldDraft& draft = p.draft;
    DldRuns<Word, V> runs(p);
    const int64_t x_offset = runs.x_offset;
    const int64_t y_offset = runs.y_offset;

    // Inside a measurement an image that is the one pipe taking events bins
    // the positions itself. Outside one the records wait in the pipe list
    // for the next buffer, so they go as records.
    if (direct && p.measurement.start_mask != 0 && i < count && !Words::is_sign(p.block.load(i))) {
        // The events waiting in the runs go first.
        p.pass_events();
        DldPositionBinner<Word, V> binner(runs, i, count, group, binning, kWordsPerLock);
        while (!binner.done() && p.targets.output->bin_dld_positions(binner)) {
        }
        i = binner.next();
        if (binner.done()) return i;
    }

    while (i < count) {
        const size_t n = runs.next(i, count);
        if (n == 0) break;
        if (direct) {
            // A run of the other kind goes first, as EventRuns::next_dld
            // would hand it over.
            if (p.runs.tdc.count != 0) p.pass_events();
            const RunFill fill{true, s, group, start_counter, master_reset};
            run_of.fill_from(run_of.count, fill);
            size_t run = run_of.count;
            uint32_t made = 0;
            for (size_t k = 0; k < n; ++k) {
                const PlacedPosition at = placed(runs.xs[k], runs.ys[k], x_offset, y_offset);
                if (at.x < 0 || at.y < 0) continue;
                if (run == kRunLength) {
                    run_of.count = run;
                    p.pass_events();
                    run = 0;
                    run_of.fill_from(0, fill);
                }
                udps::DldEventRecord& e = events[run++];
                e.dif1 = static_cast<uint32_t>(at.x);
                e.dif2 = static_cast<uint32_t>(at.y);
                e.sum = static_cast<int64_t>(runs.sums[k] >> binning);
                ++made;
            }
            run_of.count = run;
            runs.ended(n, made);
        } else {
            EventEmission<Word, V> emission(p);
            for (size_t k = 0; k < n; ++k) {
                const PlacedPosition at = placed(runs.xs[k], runs.ys[k], x_offset, y_offset);
                draft.dif1 = at.x;
                draft.dif2 = at.y;
                draft.sum = runs.sums[k];
                draft.sumdif = 0;
                emission.dld_event();
            }
        }
        if (n < kRunLength) break;
    }
    return i;
}

template class PlainDldWords<uint32_t, ZeroVariant::Zero>;
template class PlainDldWords<uint64_t, ZeroVariant::Zero>;
template class PlainDldWords<uint32_t, ZeroVariant::Two>;
template class PlainDldWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
