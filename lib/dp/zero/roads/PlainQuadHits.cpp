#include "dp/zero/roads/PlainQuadHits.h"

#include <cstdint>

#include "dp/zero/events/EventEmission.h"
#include "dp/zero/roads/PlainTdcHits.h"
#include "dp/zero/tdc/HitAssembly.h"

namespace dp::zero {

// TdcWords::decode, HitAssembly::quad and EventEmission::tdc_event for the
// plain hits of a 2D delay line: the fields, the epochs, the subdevice and
// the channel bits change only at signs, so they are taken once. The words
// go in pieces: first through the general road's quad assembler, which
// keeps the quads found; then the positions of the piece's quads are
// transformed in one call, in the order one call per quad would transform
// them, so the transformation draws the same dither; then the words are
// read again for their TDC events, written into the run directly, a few
// stores each, and each quad is drafted and sent out by the general road's
// code after the TDC event of its last hit. The per-hit members are written
// once, after the last hit.
template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t PlainQuadHits<Word, V>::words(size_t i, size_t count) {
    using Words = StreamWords<Word>;
    using Assembly = HitAssembly<Word, V>;
    constexpr bool kTwo = V == ZeroVariant::Two;
    constexpr size_t kRunLength = EventRuns::kLength;
    // Quads per piece.
    constexpr size_t kQuads = 64;
    ZeroParts<Word, V>& p = p_;
    const LoopSettings& settings = p.settings;
    const Fields& in = settings.in;
    const auto read = [](const Field& f) { return PlainTdcHits::Read{f.shift, f.read_mask}; };
    // Delay-line hits are not binned.
    const PlainTdcHits hits(read(in.channel), read(in.time), read(in.tag), p.subdevices.epochs(in.time.width), 0);
    const uint32_t s = p.subdevices.current();
    const uint32_t thread_bits = p.targets.thread_channel_bits(settings.thread_shift);
    // Data processing 2 places each subdevice's channels apart; the hits
    // carry no edge.
    const uint32_t channel_base = kTwo ? s * settings.channel_stride : 0u;
    Assembly assembly(p);
    HitAssemblers& a = p.assemblers;
    QuadHitAssembler& quad = a.quad;
    iTransformation& transformation = *p.targets.transformation;
    const int quadrant = p.draft.quadrant;
    EventRuns& runs = p.runs;
    EventRun<udps::TdcEventRecord>& run_of = runs.tdc;
    // Delay-line hits carry neither a start counter nor a master-reset
    // count in their TDC events.
    const RunFill fill{true, s, 0, 0, 0};
    run_of.fill_from(run_of.count, fill);
    udps::TdcEventRecord* const events = run_of.events.data();
    // Taken once: the compiler cannot tell that the event writes leave it.
    const unsigned char* const block = p.block.bytes;

    typename Assembly::RawQuad raw[kQuads];
    int xs[kQuads];
    int ys[kQuads];
    // The word that completed each quad.
    size_t at[kQuads];
    const size_t first = i;
    size_t run = run_of.count;
    PlainTdcHit hit{};
    for (;;) {
        // The quads of the piece, up to a sign, `count` or kQuads quads.
        size_t end = i;
        size_t quads = 0;
        for (; end < count && quads < kQuads; ++end) {
            const Word w = Words::load(block, end);
            if (Words::is_sign(w)) break;
            const PlainTdcHit h = hits.of(static_cast<uint64_t>(w));
            if (h.channel < a.hit_counts.size()) ++a.hit_counts[h.channel];
            if (!quad.add(h.channel, h.time, 0)) continue;
            raw[quads] = assembly.take_quad();
            xs[quads] = raw[quads].x;
            ys[quads] = raw[quads].y;
            at[quads++] = end;
        }
        if (quads != 0) transformation.apply_run(settings.dld, xs, ys, quads, false, quadrant);
        // The events of the piece, in the order of the general road.
        size_t next = 0;
        for (; i < end; ++i) {
            hit = hits.of(static_cast<uint64_t>(Words::load(block, i)));
            // As EventRuns::next_tdc: a run of the other kind, or a full
            // one, goes out first.
            if (runs.dld.count != 0 || run == kRunLength) {
                run_of.count = run;
                p.pass_events();
                run = 0;
                run_of.fill_from(0, fill);
            }
            udps::TdcEventRecord& e = events[run++];
            e.channel = (hit.channel | thread_bits) + channel_base;
            e.time_tag = hit.tag;
            e.time_data = hit.time;
            if (next == quads || at[next] != i) continue;
            // The quad's event reads its last hit's time tag and start
            // counter.
            p.hit.tag = hit.tag;
            p.hit.start_counter = 0;
            assembly.draft_quad(raw[next], xs[next], ys[next]);
            ++next;
            run_of.count = run;
            EventEmission<Word, V>(p).dld_event();
            run = run_of.count;
        }
        if (quads < kQuads) break;
    }
    run_of.count = run;
    if (i != first) {
        // The state the last of the hits leaves.
        CurrentHit& last = p.hit;
        last.channel = hit.channel;
        last.edge = 0;
        last.time = hit.time;
        last.tag = hit.tag;
        last.start_counter = 0;
        last.last_time = hit.time;
    }
    return i;
}

template class PlainQuadHits<uint32_t, ZeroVariant::Zero>;
template class PlainQuadHits<uint64_t, ZeroVariant::Zero>;
template class PlainQuadHits<uint32_t, ZeroVariant::Two>;
template class PlainQuadHits<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
