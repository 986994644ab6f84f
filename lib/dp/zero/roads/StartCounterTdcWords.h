#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/zero/ZeroParts.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/unpack/FourWords.h"
#endif

namespace dp::zero {

// A TDC hit of a word with a start counter: channel, time tag, the time as
// the word carries it (binned) and the start counter, extended by the
// subdevice's epochs or taken as it is.
struct StartCounterHit {
    uint32_t channel;
    uint64_t time;
    uint64_t tag;
    uint64_t start_counter;
};

// Reads hits with a start counter from data words, one at a time or (32-bit
// words, binning below 64) four side by side. Set up at the start of a run
// of plain words: the epochs change only at signs.
class StartCounterHits {
public:
    // `epochs` is what the start counter gets: an extension with no epochs
    // leaves it as it is.
    StartCounterHits(const Fields& in, const EpochExtension& epochs, unsigned binning)
        : channel_(in.channel),
          time_(in.time),
          tag_(in.tag),
          start_counter_(in.start_counter),
          epochs_(epochs),
          binning_(binning)
#if defined(__SSE2__)
          ,
          channel_4_(in.channel.shift, in.channel.read_mask),
          time_4_(in.time.shift, in.time.read_mask),
          tag_4_(in.tag.shift, in.tag.read_mask),
          start_counter_4_(in.start_counter.shift, in.start_counter.read_mask),
          binned_4_(0, 0, 0, binning < 64 ? binning : 0),
          epochs_4_(epochs.top, epochs.low, epochs.high, 0)
#endif
    {
    }

    StartCounterHit of(uint64_t word) const {
        return {static_cast<uint32_t>(channel_.of(word)), time_.of(word) >> binning_, tag_.of(word),
                epochs_.added_to(start_counter_.of(word))};
    }

    bool four_at_a_time() const { return binning_ < 64; }

#if defined(__SSE2__)
    // Four hits of 32-bit words: channels and tags in 32-bit lanes, times
    // and start counters in 64-bit lanes (hits 0 and 1 in [0], 2 and 3 in
    // [1]).
    struct Four {
        __m128i channels;
        __m128i tags;
        __m128i times[2];
        __m128i start_counters[2];
    };
    Four of4(__m128i words) const {
        Four four;
        four.channels = channel_4_.of(words);
        four.tags = tag_4_.of(words);
        binned_4_.of(time_4_.of(words), four.times[0], four.times[1]);
        epochs_4_.of(start_counter_4_.of(words), four.start_counters[0], four.start_counters[1]);
        return four;
    }
#endif

private:
    Field channel_, time_, tag_, start_counter_;
    EpochExtension epochs_;
    unsigned binning_;
#if defined(__SSE2__)
    Field4 channel_4_, time_4_, tag_4_, start_counter_4_;
    // The times take no epochs, only the binning.
    EpochAdd4 binned_4_;
    EpochAdd4 epochs_4_;
#endif
};

// Fast road over TDC hits with a start counter; must match TdcWords::decode
// (tdc/TdcWords.h) followed by EventEmission::tdc_event
// (events/EventEmission.h), as PlainWords::tdc_words runs them: the same
// events and the same state left behind.
template <class Word, ZeroVariant V>
class StartCounterTdcWords {
public:
    explicit StartCounterTdcWords(ZeroParts<Word, V>& parts) : p_(parts) {}

    // Whether the data words ahead are TDC hits with a start counter, past
    // the start checks, without burst averaging, chrono references, modulo
    // or client words.
    bool ahead() const {
        const LoopSettings& s = p_.settings;
        return !kTwo && s.device_type == vocabulary::kDevTypeTDC && p_.measurement.start_checks == 0 && !s.bursts &&
               !s.chrono && s.timing.modulo == 0 && s.in.start_counter.present() && !p_.targets.client_words_wanted();
    }

    // The hits from `i` on up to the next sign (or `count`), with what stays
    // fixed between two signs taken once; returns where it stopped.
    size_t words(size_t i, size_t count);

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    // TDC:RD_Format 0 and up extend the start counter by the epochs, -3 to
    // -6 take it as it is; the other formats keep the 8-bit scheme, which
    // adds to the time what the start counter stands for, counting its
    // wraps hit by hit.
    bool eight_bit_scheme() const {
        const int rd = p_.settings.rd_format;
        return rd < 0 && (rd > -3 || rd < -6);
    }
    StartCounterHits hits() const;
    // The hits into the event runs, read by `read`, four side by side by
    // `hits` where it is given.
    template <class Read>
    size_t hits_into_runs(size_t i, size_t count, const StartCounterHits* hits, Read read);
    // The state that `n` hits up to `last` leave.
    void done(const StartCounterHit& last, size_t n);

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
