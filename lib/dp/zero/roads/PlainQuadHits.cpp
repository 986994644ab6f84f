#include "dp/zero/roads/PlainQuadHits.h"

#include <cstdint>

#include "dp/hits/QuadHitRun.h"
#include "dp/zero/events/EventEmission.h"
#include "dp/zero/roads/PlainTdcHits.h"
#include "dp/zero/tdc/HitAssembly.h"

namespace dp::zero {

namespace {

// The quad-finding step of HitAssembly::quad, one per assembler. takes()
// says whether the general road would still find quads this way from the
// hit on; add() finds, and true means a quad is waiting; take() gives it as
// HitAssembly::take_quad would; keep() leaves the assemblers as the general
// road would have left them, before anything else reads them.
template <class Assembly>
struct SingleHitQuads {
    // The assembler's ends and result in locals (see QuadHitRun).
    QuadHitRun run;
    GroupQuadAssembler& group;

    static bool takes(const PlainTdcHit&) { return true; }
    bool add(const PlainTdcHit& h) { return run.add(h.channel, h.time); }
    typename Assembly::RawQuad take(Assembly& assembly) {
        // The run has forgotten the ends already; HitAssemblers::reset_quads
        // does the rest.
        group.reset_mask();
        return assembly.raw_quad(run.result());
    }
    void keep() const { run.keep(); }
};

template <class Assembly>
struct MultiHitQuads {
    // The general road switches multi-hit off at a channel above this.
    static constexpr uint32_t kLastChannel = 1023;

    MultiHitQuadFinder& finder;
    QuadResult& result;
    // A 2D delay line searches the quad its draft names, quad 0 before any.
    uint32_t searched;

    static bool takes(const PlainTdcHit& h) { return h.channel <= kLastChannel; }
    bool add(const PlainTdcHit& h) {
        if (!finder.add(h.channel, searched, h.time)) return false;
        compute_differences(result);
        return true;
    }
    typename Assembly::RawQuad take(Assembly& assembly) { return assembly.take_quad(); }
    void keep() const {}
};

// Quads per piece.
constexpr size_t kQuadsPerPiece = 64;

// Where a piece ended and how many quads it holds.
struct PieceEnd {
    size_t end;
    size_t quads;
};

// TdcWords::decode's reading of the plain hits of a 2D delay line with the
// current fields and epochs; delay-line hits are not binned.
template <class Word, ZeroVariant V>
PlainTdcHits delay_line_hits(ZeroParts<Word, V>& p) {
    const Fields& in = p.settings.in;
    const auto read = [](const Field& f) { return PlainTdcHits::Read{f.shift, f.read_mask}; };
    return PlainTdcHits(read(in.channel), read(in.time), read(in.tag), p.subdevices.epochs(in.time.width), 0);
}

// The piece finder of both forms: the quads from word `i` on, up to a sign,
// `count`, a hit the finder does not take or kQuadsPerPiece quads, through
// the general road's quad assembler or multi-hit finder, which keeps the
// quads found, into `raw` with their positions in `xs` and `ys`.
// `mark`(quad, word, hit) keeps what the caller needs of the hit that
// completed each quad. The forms' flatten attribute inlines it with
// everything it calls, and nothing of the caller's is taken by address, so
// the counts and the fields stay in registers. Not always_inline: inlined
// that way, the flattening stops at its body and leaves the assembler's
// calls out of line.
template <class Word, class Assembly, class Finder, class Mark>
inline PieceEnd find_piece(const unsigned char* block, size_t i, size_t count, const PlainTdcHits& hits,
                           HitAssemblers& a, Finder& find, Assembly& assembly, typename Assembly::RawQuad* raw,
                           int* xs, int* ys, Mark mark) {
    using Words = StreamWords<Word>;
    size_t quads = 0;
    for (; i < count && quads < kQuadsPerPiece; ++i) {
        const Word w = Words::load(block, i);
        if (Words::is_sign(w)) break;
        const PlainTdcHit h = hits.of(static_cast<uint64_t>(w));
        if (!find.takes(h)) break;
        if (h.channel < a.hit_counts.size()) ++a.hit_counts[h.channel];
        if (!find.add(h)) continue;
        raw[quads] = find.take(assembly);
        xs[quads] = raw[quads].x;
        ys[quads] = raw[quads].y;
        mark(quads++, i, h);
    }
    find.keep();
    return {i, quads};
}

} // namespace

template <class Word, ZeroVariant V>
size_t PlainQuadHits<Word, V>::words(size_t i, size_t count) {
    using Assembly = HitAssembly<Word, V>;
    HitAssemblers& a = p_.assemblers;
    const bool with_tdc_events = p_.targets.tdc_events_taken;
    if (a.multi_hit.depth() == 0) {
        const SingleHitQuads<Assembly> single{QuadHitRun(a.quad), a.group};
        return with_tdc_events ? hits_and_quads(i, count, single) : quads_only(i, count, single);
    }
    const int quadrant = p_.draft.quadrant;
    const MultiHitQuads<Assembly> multi{a.multi_hit, a.result, static_cast<uint32_t>(quadrant < 0 ? 0 : quadrant)};
    return with_tdc_events ? hits_and_quads(i, count, multi) : quads_only(i, count, multi);
}

// TdcWords::decode, HitAssembly::quad and EventEmission::tdc_event for the
// plain hits of a 2D delay line: the fields, the epochs, the subdevice and
// the channel bits change only at signs, so they are taken once. The words
// go in pieces: first through the general road's quad assembler or
// multi-hit finder, which keeps the quads found; then the positions of the piece's quads are
// transformed in one call, in the order one call per quad would transform
// them, so the transformation draws the same dither; then the words are
// read again for their TDC events, written into the run directly, a few
// stores each, and each quad is drafted and sent out by the general road's
// code after the TDC event of its last hit. The per-hit members are written
// once, after the last hit.
template <class Word, ZeroVariant V>
template <class Finder>
[[gnu::flatten]] size_t PlainQuadHits<Word, V>::hits_and_quads(size_t i, size_t count, Finder find) {
    using Words = StreamWords<Word>;
    using Assembly = HitAssembly<Word, V>;
    constexpr bool kTwo = V == ZeroVariant::Two;
    constexpr size_t kRunLength = EventRuns::kLength;
    ZeroParts<Word, V>& p = p_;
    const LoopSettings& settings = p.settings;
    const PlainTdcHits hits = delay_line_hits(p);
    const uint32_t s = p.subdevices.current();
    const uint32_t thread_bits = p.targets.thread_channel_bits(settings.thread_shift);
    // Data processing 2 places each subdevice's channels apart; the hits
    // carry no edge.
    const uint32_t channel_base = kTwo ? s * settings.channel_stride : 0u;
    Assembly assembly(p);
    HitAssemblers& a = p.assemblers;
    iPositionTransformation& transformation = *p.targets.transformation;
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

    typename Assembly::RawQuad raw[kQuadsPerPiece];
    int xs[kQuadsPerPiece];
    int ys[kQuadsPerPiece];
    // The word that completed each quad.
    size_t at[kQuadsPerPiece];
    const size_t first = i;
    size_t run = run_of.count;
    PlainTdcHit hit{};
    for (;;) {
        const PieceEnd piece =
            find_piece<Word>(block, i, count, hits, a, find, assembly, raw, xs, ys,
                             [&at](size_t quad, size_t word, const PlainTdcHit&) { at[quad] = word; });
        const size_t end = piece.end;
        const size_t quads = piece.quads;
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
        if (quads < kQuadsPerPiece) break;
    }
    run_of.count = run;
    if (i != first) p.hit.left_by(hit.channel, hit.time, hit.tag, 0);
    return i;
}

// hits_and_quads without the TDC events: a quad's event needs only the
// time tag of the hit that completed it, kept in the first pass, so the
// words are read once.
template <class Word, ZeroVariant V>
template <class Finder>
[[gnu::flatten]] size_t PlainQuadHits<Word, V>::quads_only(size_t i, size_t count, Finder find) {
    using Words = StreamWords<Word>;
    using Assembly = HitAssembly<Word, V>;
    constexpr bool kTwo = V == ZeroVariant::Two;
    constexpr size_t kRunLength = EventRuns::kLength;
    ZeroParts<Word, V>& p = p_;
    const LoopSettings& settings = p.settings;
    const Fields& in = settings.in;
    const PlainTdcHits hits = delay_line_hits(p);
    Assembly assembly(p);
    HitAssemblers& a = p.assemblers;
    iPositionTransformation& transformation = *p.targets.transformation;
    const int quadrant = p.draft.quadrant;
    const unsigned char* const block = p.block.bytes;
    // Events without a time tag or a debug sum are built here, with the
    // fields EventEmission::dld_event gives every event of the run written
    // into its slots once; the others go through dld_event.
    const bool direct = !in.tag.present() && settings.debug_level != 5;
    const unsigned binning = settings.timing.time_binning_shift;
    const uint32_t s = p.subdevices.current();
    const uint32_t group = static_cast<uint32_t>(a.group.last_group());
    const uint32_t channel = kTwo ? s * settings.channel_stride : group;
    // The quads' hits carry no start counter.
    const RunFill fill{true, s, channel, 0, p.subdevices.master_resets()};
    EventRun<udps::DldEventRecord>& run_of = p.runs.dld;
    udps::DldEventRecord* const events = run_of.events.data();
    DldDraft& draft = p.draft;

    typename Assembly::RawQuad raw[kQuadsPerPiece];
    int xs[kQuadsPerPiece];
    int ys[kQuadsPerPiece];
    // The time tag of the hit that completed each quad.
    uint64_t tags[kQuadsPerPiece];
    const size_t first = i;
    for (;;) {
        const PieceEnd piece =
            find_piece<Word>(block, i, count, hits, a, find, assembly, raw, xs, ys,
                             [&tags](size_t quad, size_t, const PlainTdcHit& h) { tags[quad] = h.tag; });
        i = piece.end;
        const size_t quads = piece.quads;
        if (quads != 0) transformation.apply_run(settings.dld, xs, ys, quads, false, quadrant);
        if (direct) {
            if (quads != 0) run_of.fill_from(run_of.count, fill);
            size_t run = run_of.count;
            // As EventRuns::next_dld: a run of the other kind, or a full
            // one, goes out before the next event.
            bool passes = p.runs.tdc.count != 0;
            uint64_t made = 0;
            for (size_t k = 0; k < quads; ++k) {
                assembly.draft_quad(raw[k], xs[k], ys[k]);
                draft.ready = false;
                const int32_t x = draft.dif1;
                const int32_t y = draft.dif2;
                const uint64_t sum = draft.sum;
                if (x < 0 || y < 0) continue;
                if (passes || run == kRunLength) {
                    run_of.count = run;
                    p.pass_events();
                    run = 0;
                    run_of.fill_from(0, fill);
                    passes = false;
                }
                udps::DldEventRecord& e = events[run++];
                e.dif1 = static_cast<uint32_t>(x);
                e.dif2 = static_cast<uint32_t>(y);
                e.sum = static_cast<int64_t>(sum >> binning);
                ++made;
            }
            run_of.count = run;
            p.measurement.event_count += made;
        } else {
            for (size_t k = 0; k < quads; ++k) {
                p.hit.tag = tags[k];
                p.hit.start_counter = 0;
                assembly.draft_quad(raw[k], xs[k], ys[k]);
                EventEmission<Word, V>(p).dld_event();
            }
        }
        if (quads < kQuadsPerPiece) break;
    }
    // The quads' events read the time tag and start counter of their last
    // hit; the last hit of all leaves its own. It is the word before `i`,
    // read again rather than kept through the loop.
    if (i != first) {
        const PlainTdcHit last = hits.of(static_cast<uint64_t>(Words::load(block, i - 1)));
        p.hit.left_by(last.channel, last.time, last.tag, 0);
    }
    return i;
}

template class PlainQuadHits<uint32_t, ZeroVariant::Zero>;
template class PlainQuadHits<uint64_t, ZeroVariant::Zero>;
template class PlainQuadHits<uint32_t, ZeroVariant::Two>;
template class PlainQuadHits<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
