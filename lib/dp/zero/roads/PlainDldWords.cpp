#include "dp/zero/roads/PlainDldWords.h"

#include <array>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/unpack/FourWords.h"
#endif

#include "dp/zero/dld/DldWords.h"
#include "dp/zero/events/EventEmission.h"

namespace dp::zero {

// DldWords::decode and EventEmission::dld_event for runs of plain 2D
// delay-line words: the positions of a run are decoded first and
// transformed in one call, then the events are made in the same order as
// word by word. The transformation sees the same positions in the same
// order, so it draws the same dither. What stays fixed between two signs
// (fields, wraps, offsets, epochs, subdevice, group, master-reset count) is
// taken once; the per-event members are written once, after the run.
template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t PlainDldWords<Word, V>::words(size_t i, size_t count) {
    using Words = StreamWords<Word>;
    constexpr size_t kRunLength = EventRuns::kLength;
    ZeroParts<Word, V>& p = p_;
    const LoopSettings& settings = p.settings;
    const DldWordSettings& d = settings.dld_words;
    const DifDecoder dif1 = DifDecoder::dif1(settings.in, d);
    const DifDecoder dif2 = DifDecoder::dif2(settings.in, d);
    const Field sum_field = settings.in.sum;
    const bool simple = d.sum_mode == 1 || d.sum_mode == 3;
    const SimpleSum simple_sum(d);
    // No extended time range here: the prefix stays as it is.
    const uint64_t sum_prefix = p.sums.prefix;
    const unsigned extension_width = d.sum_extension_width;
    SumEpochs epochs = p.sums.epochs;
    const uint32_t s = p.subdevices.current();
    // DldWords::extend: without a start-counter field the epoch goes into
    // the sum.
    const bool extends = p.subdevices.epoch() != 0 && sum_field.present();
    const EpochExtension sign_epochs = p.subdevices.epochs(sum_field.width);
    const int x_offset = settings.positions.x_word_offset;
    const int y_offset = settings.positions.y_word_offset;
    // Events without a time tag or a debug sum are built here; the others
    // go through EventEmission::dld_event.
    const bool direct = !settings.in.tag.present() && settings.debug_level != 5;
    const unsigned binning = settings.timing.time_binning_shift;
    const uint32_t group = static_cast<uint32_t>(p.assemblers.group.last_group());
    const uint64_t start_counter = p.hit.start_counter;
    const uint32_t master_reset = p.subdevices.master_resets();
    EventRun<udps::DldEventRecord>& run_of = p.runs.dld;
    udps::DldEventRecord* const events = run_of.events.data();
    DldDraft& draft = p.draft;

    std::array<int, kRunLength> xs;
    std::array<int, kRunLength> ys;
    std::array<uint64_t, kRunLength> sums;
    const unsigned char* const block = p.block.bytes;
    // The words of one run up to a sign, decoded; the sum mode and the
    // epoch extension are chosen once, outside the loop. Four words without
    // a sign among them get their positions decoded side by side.
#if defined(__SSE2__)
    const bool side_by_side = sizeof(Word) == 4 && DifDecoder4::fits(dif1) && DifDecoder4::fits(dif2);
    const DifDecoder4 dif1_4(dif1);
    const DifDecoder4 dif2_4(dif2);
    // The sum field of four words, for the epoch mode while its counts
    // are 0 (see SumEpochs::passes_small_sums).
    const bool small_sums = sum_prefix == 0;
    const Field4 sum_4(sum_field.shift, sum_field.read_mask);
#endif
    const auto decode = [&](auto simple_mode, auto extended) {
        const auto sum_of = [&](uint64_t word) {
            const uint64_t field = sum_field.of(word);
            uint64_t sum;
            if constexpr (decltype(simple_mode)::value)
                sum = simple_sum.of(field);
            else
                sum = epochs.extend(field | sum_prefix, extension_width);
            if constexpr (decltype(extended)::value) sum = sign_epochs.added_to(sum);
            return sum;
        };
        size_t n = 0;
        while (i < count && n < kRunLength) {
#if defined(__SSE2__)
            if (side_by_side && count - i >= 4 && kRunLength - n >= 4) {
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * sizeof(Word)));
                if (!any_at_or_above(words, static_cast<uint32_t>(Words::kFirstSign))) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(xs.data() + n), dif1_4.of(words));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(ys.data() + n), dif2_4.of(words));
                    bool sums_made = false;
                    if constexpr (!decltype(simple_mode)::value && !decltype(extended)::value) {
                        if (small_sums && epochs.passes_small_sums()) {
                            const __m128i fields = sum_4.of(words);
                            store_widened(fields, sums.data() + n);
                            epochs.previous = last_of(fields);
                            sums_made = true;
                        }
                    }
                    if (!sums_made) {
                        for (size_t k = 0; k < 4; ++k) sums[n + k] = sum_of(Words::load(block, i + k));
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
            sums[n] = sum_of(word);
            ++n;
            ++i;
        }
        return n;
    };
    const std::true_type yes;
    const std::false_type no;
    while (i < count) {
        const size_t n = simple ? (extends ? decode(yes, yes) : decode(yes, no))
                                : (extends ? decode(no, yes) : decode(no, no));
        if (n == 0) break;
        p.sums.epochs = epochs;
        p.targets.transformation->apply_run(settings.dld, xs.data(), ys.data(), n, false, draft.quadrant);
        if (direct) {
            // A run of the other kind goes first, as EventRuns::next_dld
            // would hand it over.
            if (p.runs.tdc.count != 0) p.pass_events();
            const RunFill fill{true, s, group, start_counter, master_reset};
            run_of.fill_from(run_of.count, fill);
            size_t run = run_of.count;
            uint32_t made = 0;
            for (size_t k = 0; k < n; ++k) {
                const int x = xs[k] + x_offset;
                const int y = ys[k] + y_offset;
                if (x < 0 || y < 0) continue;
                if (run == kRunLength) {
                    run_of.count = run;
                    p.pass_events();
                    run = 0;
                    run_of.fill_from(0, fill);
                }
                udps::DldEventRecord& e = events[run++];
                e.dif1 = static_cast<uint32_t>(x);
                e.dif2 = static_cast<uint32_t>(y);
                e.sum = static_cast<int64_t>(sums[k] >> binning);
                ++made;
            }
            run_of.count = run;
            p.measurement.event_count += made;
            draft.dif1 = xs[n - 1] + x_offset;
            draft.dif2 = ys[n - 1] + y_offset;
            draft.sum = sums[n - 1];
            draft.sumdif = 0;
            draft.ready = false;
        } else {
            EventEmission<Word, V> emission(p);
            for (size_t k = 0; k < n; ++k) {
                draft.dif1 = xs[k] + x_offset;
                draft.dif2 = ys[k] + y_offset;
                draft.sum = sums[k];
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
