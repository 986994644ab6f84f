#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/unpack/FourWords.h"
#endif

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// The frame of the plain TDC roads (EventEmission::tdc_event for a run of
// hits): the hits from `i` on up to the next sign (or `count`) become TDC
// events in the loop's run, which is handed over each time it fills; the
// fields every event shares (subdevice, master-reset count) are filled once
// and a run of the other kind goes out before the first hit. `write_one(word,
// event)` writes a hit's own fields; with `side_by_side`, `write_four(words,
// events)` writes those of four 32-bit words without a sign among them.
// Returns where it stopped.
template <class Word, ZeroVariant V, class WriteFour, class WriteOne>
size_t tdc_hits_into_runs(ZeroParts<Word, V>& p, size_t i, size_t count, bool side_by_side, WriteFour write_four,
                          WriteOne write_one) {
    using Words = StreamWords<Word>;
    constexpr size_t kRunLength = EventRuns::kLength;
    EventRun<udps::TdcEventRecord>& run_of = p.runs.tdc;
    if (p.runs.dld.count != 0 && i < count && !Words::is_sign(p.block.load(i))) p.pass_events();
    const RunFill fill{true, p.subdevices.current(), 0, 0, p.subdevices.master_resets()};
    run_of.fill_from(run_of.count, fill);
    size_t run = run_of.count;
    udps::TdcEventRecord* const events = run_of.events.data();
    // Taken once: the compiler cannot tell that the event writes leave it.
    const unsigned char* const block = p.block.bytes;
    for (; i < count; ++i) {
#if defined(__SSE2__)
        while (side_by_side && count - i >= 4 && kRunLength - run >= 4) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * sizeof(Word)));
            if (any_at_or_above(words, static_cast<uint32_t>(Words::kFirstSign))) break;
            write_four(words, events + run);
            i += 4;
            run += 4;
        }
        if (i == count) break;
#else
        (void)side_by_side;
        (void)write_four;
#endif
        const Word w = Words::load(block, i);
        if (Words::is_sign(w)) break;
        if (run == kRunLength) {
            run_of.count = run;
            p.pass_events();
            run = 0;
            run_of.fill_from(0, fill);
        }
        write_one(static_cast<uint64_t>(w), events[run++]);
    }
    run_of.count = run;
    return i;
}

} // namespace dp::zero
