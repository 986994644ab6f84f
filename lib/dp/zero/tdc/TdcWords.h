#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/zero/ZeroParts.h"
#include "dp/zero/tdc/HitAssembly.h"

namespace dp::zero {

// Tells a client at debug level that a word right after a start was skipped
// as a late word of the previous start: the rule is the stream's, but a
// loss nobody can see is mistaken for a fault. Called at most twice per
// start, out of the per-word path.
[[gnu::cold]] void report_late_word(uint64_t word, unsigned word_bits, uint64_t time, uint64_t limit);

// TDC data words: channel, time, time tag and start counter cut out by the
// input format, the edge of time-over-threshold channels split off, the
// time or start counter extended by the subdevice's epochs, then burst
// averaging, binning and the chrono stack, and what the hit gives by
// device kind. A hit that passes leaves a TDC event pending.
template <class Word, ZeroVariant V>
class TdcWords {
public:
    explicit TdcWords(ZeroParts<Word, V>& parts) : p_(parts) {}

    void decode(Word w);

private:
    void extend(uint64_t& time, uint64_t& start_counter);
    void bin(uint64_t& time);

    ZeroParts<Word, V>& p_;
};

template <class Word, ZeroVariant V>
void TdcWords<Word, V>::decode(Word w) {
    const LoopSettings& s = p_.settings;
    const uint64_t word = static_cast<uint64_t>(w);
    uint32_t channel = static_cast<uint32_t>(s.in.channel.of(word));
    uint64_t time = s.in.time.of(word);
    uint64_t start_counter = s.in.start_counter.of(word);
    const uint64_t tag = s.in.tag.of(word);
    MeasurementState& m = p_.measurement;
    if (m.start_checks > 0) {
        --m.start_checks;
        // Late words from before the start.
        if (time > 2 * s.timing.start_period) {
            report_late_word(word, 8 * sizeof(Word), time, 2 * s.timing.start_period);
            return;
        }
    }
    uint32_t edge = 0;
    const int type = s.device_type;
    if (s.in.channel.width == 6 &&
        ((type == vocabulary::kDevType1DDLD && sizeof(Word) == 4) || type == vocabulary::kDevType2DDLD)) {
        edge = (channel >> 5) & 1u;
        channel &= 31u;
        p_.assemblers.quad.set_edge(edge);
    }
    extend(time, start_counter);
    if (s.bursts && !p_.bursts.average(channel, time, s.burst_count, s.burst_shift, s.burst_max_gap, p_.references))
        return;
    bin(time);
    if (s.chrono && !p_.references.reference(channel, time, s.chrono_references)) return;
    CurrentHit& hit = p_.hit;
    hit.channel = channel;
    hit.edge = edge;
    hit.time = time;
    hit.tag = tag;
    hit.start_counter = start_counter;
    hit.pending = true;
    HitAssembly<Word, V>(p_).assemble(channel, time, start_counter);
}

template <class Word, ZeroVariant V>
void TdcWords<Word, V>::extend(uint64_t& time, uint64_t& start_counter) {
    const LoopSettings& s = p_.settings;
    Subdevices& subdevices = p_.subdevices;
    if (s.in.start_counter.present()) {
        if (s.rd_format >= 0)
            start_counter = subdevices.epochs(s.in.start_counter.width).added_to(start_counter);
        else if (s.rd_format > -3 || s.rd_format < -6)
            time += subdevices.start_counter_time(start_counter);
    } else {
        time = subdevices.epochs(s.in.time.width).added_to(time);
    }
}

template <class Word, ZeroVariant V>
void TdcWords<Word, V>::bin(uint64_t& time) {
    const int type = p_.settings.device_type;
    if (type == vocabulary::kDevTypeTDC || type == vocabulary::kDevTypeFLIM)
        time >>= p_.settings.timing.time_binning_shift;
    p_.hit.last_time = time;
}

} // namespace dp::zero
