#pragma once

#include <cstddef>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// Fast road over the plain TDC hits of a two-dimensional delay line
// assembled into single-hit quads; must match TdcWords::decode
// (tdc/TdcWords.h) with HitAssembly::quad (tdc/HitAssembly.h), followed by
// EventEmission::tdc_event and dld_event (events/EventEmission.h), as
// PlainWords::tdc_words runs them: the same events in the same runs, the
// same transformation calls and the same state left behind.
template <class Word, ZeroVariant V>
class PlainQuadHits {
public:
    explicit PlainQuadHits(ZeroParts<Word, V>& parts) : p_(parts) {}

    // Whether the data words ahead are TDC hits of a 2D delay line without
    // start counter, time over threshold, burst averaging, chrono
    // references or client words, past the start checks, whose quads the
    // single-hit assembler makes.
    bool ahead() const {
        const LoopSettings& s = p_.settings;
        const HitAssemblers& a = p_.assemblers;
        return s.device_type == kDevType2DDLD && p_.measurement.start_checks == 0 && !s.bursts && !s.chrono &&
               !s.in.start_counter.present() && s.in.channel.width != 6 && a.multi_hit.depth() == 0 &&
               !a.quad.time_over_threshold() && !p_.targets.client_words_wanted();
    }

    // The hits from `i` on up to the next sign (or `count`), with what stays
    // fixed between two signs taken once; returns where it stopped.
    size_t words(size_t i, size_t count);

private:
    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
