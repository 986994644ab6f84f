#pragma once

#include <cstddef>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// Fast road over the plain TDC hits of a two-dimensional delay line
// assembled into quads by the single-hit assembler or the multi-hit
// finder; must match TdcWords::decode
// (tdc/TdcWords.h) with HitAssembly::quad (tdc/HitAssembly.h), followed by
// EventEmission::tdc_event and dld_event (events/EventEmission.h), as
// PlainWords::tdc_words runs them: the same events in the same runs, the
// same transformation calls and the same state left behind; while the
// output takes no TDC events, the same without them.
template <class Word, ZeroVariant V>
class PlainQuadHits {
public:
    explicit PlainQuadHits(ZeroParts<Word, V>& parts) : p_(parts) {}

    // Whether the data words ahead are TDC hits of a 2D delay line without
    // start counter, time over threshold, burst averaging, chrono
    // references or client words, past the start checks.
    bool ahead() const {
        const LoopSettings& s = p_.settings;
        return s.device_type == vocabulary::kDevType2DDLD && p_.measurement.start_checks == 0 && !s.bursts &&
               !s.chrono && !s.in.start_counter.present() && s.in.channel.width != 6 &&
               !p_.assemblers.quad.time_over_threshold() && !p_.targets.client_words_wanted();
    }

    // The hits from `i` on up to the next sign, `count` or (multi-hit) a
    // channel beyond the finder, which switches multi-hit off on the
    // general road; what stays fixed between two signs is taken once.
    // Returns where it stopped.
    size_t words(size_t i, size_t count);

private:
    // Every hit's TDC event and every quad's delay-line event; `Finder`
    // is the quad-finding step (see the .cpp).
    template <class Finder>
    size_t hits_and_quads(size_t i, size_t count, Finder find);
    // While nothing takes TDC events: the same delay-line events, event
    // counts, transformation calls and state left behind as
    // hits_and_quads, without the TDC events, so the delay-line events
    // go out in long runs.
    template <class Finder>
    size_t quads_only(size_t i, size_t count, Finder find);

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
