#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/zero/ZeroParts.h"
#include "dp/zero/roads/PlainTdcHits.h"

namespace dp::zero {

// Fast road over plain TDC hits; must match TdcWords::decode
// (tdc/TdcWords.h) followed by EventEmission::tdc_event
// (events/EventEmission.h), as PlainWords::tdc_words runs them: the same
// events and the same state left behind.
template <class Word, ZeroVariant V>
class PlainTdcWords {
public:
    explicit PlainTdcWords(ZeroParts<Word, V>& parts) : p_(parts) {}

    // Whether the data words ahead are plain TDC hits: a TDC device whose
    // words carry no start counter, without burst averaging, chrono
    // references, modulo or client words, past the start checks.
    bool ahead() const {
        const LoopSettings& s = p_.settings;
        return !kTwo && s.device_type == vocabulary::kDevTypeTDC && p_.measurement.start_checks == 0 && !s.bursts &&
               !s.chrono && s.timing.modulo == 0 && !s.in.start_counter.present() && s.in.time.width < 64 &&
               !p_.targets.client_words_wanted();
    }

    // The hits from `i` on up to the next sign (or `count`), with what stays
    // fixed between two signs taken once; returns where it stopped.
    size_t words(size_t i, size_t count);

    // The hit reading of the current subdevice's plain words.
    PlainTdcHits hits() const;
    // The state that the plain hits from `first` up to `end` leave.
    void done(const PlainTdcHits& hits, size_t first, size_t end);

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    ZeroParts<Word, V>& p_;
};

template <class Word, ZeroVariant V>
PlainTdcHits PlainTdcWords<Word, V>::hits() const {
    const Fields& in = p_.settings.in;
    const auto read = [](const Field& f) { return PlainTdcHits::Read{f.shift, f.read_mask}; };
    return PlainTdcHits(read(in.channel), read(in.time), read(in.tag), p_.subdevices.epochs(in.time.width),
                        p_.settings.timing.time_binning_shift);
}

template <class Word, ZeroVariant V>
void PlainTdcWords<Word, V>::done(const PlainTdcHits& hits, size_t first, size_t end) {
    if (end == first) return;
    // The state the last of the hits leaves.
    const PlainTdcHit last = hits.of(static_cast<uint64_t>(p_.block.load(end - 1)));
    p_.hit.left_by(last.channel, last.time, last.tag, 0);
    p_.measurement.event_count += static_cast<uint32_t>(end - first);
}

} // namespace dp::zero
