#pragma once

#include <cstdint>

#include "dp/zero/Subdevices.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/unpack/FourWords.h"
#endif

namespace dp::zero {

// A plain TDC hit: channel, time tag and time of a data word, the time
// extended by its subdevice's epochs and binned.
struct PlainTdcHit {
    uint32_t channel;
    uint64_t time;
    uint64_t tag;
};

// Reads plain TDC hits from data words, one at a time or (32-bit words,
// binning below 64) four side by side. Set up at the start of a run of
// plain words: the epochs change only at signs.
class PlainTdcHits {
public:
    struct Read {
        unsigned shift;
        uint64_t mask;
        uint64_t of(uint64_t word) const { return (word >> shift) & mask; }
    };

    PlainTdcHits(Read channel, Read time, Read tag, const EpochExtension& epochs, unsigned binning)
        : channel_(channel),
          time_(time),
          tag_(tag),
          epochs_(epochs),
          binning_(binning)
#if defined(__SSE2__)
          ,
          channel_4_(channel.shift, channel.mask),
          time_4_(time.shift, time.mask),
          tag_4_(tag.shift, tag.mask),
          epochs_4_(epochs.top, epochs.low, epochs.high, binning < 64 ? binning : 0)
#endif
    {
    }

    PlainTdcHit of(uint64_t word) const {
        return {static_cast<uint32_t>(channel_.of(word)), epochs_.added_to(time_.of(word)) >> binning_,
                tag_.of(word)};
    }

    bool four_at_a_time() const { return binning_ < 64; }

#if defined(__SSE2__)
    // Four hits of 32-bit words: channels and tags in 32-bit lanes, the
    // times in 64-bit lanes (hits 0 and 1 in times[0], 2 and 3 in times[1]).
    struct Four {
        __m128i channels;
        __m128i tags;
        __m128i times[2];
    };
    Four of4(__m128i words) const {
        Four four;
        four.channels = channel_4_.of(words);
        four.tags = tag_4_.of(words);
        epochs_4_.of(time_4_.of(words), four.times[0], four.times[1]);
        return four;
    }
    // The low 32 bits of the four times alone, without the widening while
    // there are neither epochs nor binning.
    __m128i low_times4(__m128i words) const {
        const __m128i fields = time_4_.of(words);
        if (epochs_4_.unchanged()) return fields;
        __m128i first, second;
        epochs_4_.of(fields, first, second);
        return low_halves(first, second);
    }
    __m128i channels4(__m128i words) const { return channel_4_.of(words); }
    __m128i tags4(__m128i words) const { return tag_4_.of(words); }
#endif

private:
    Read channel_, time_, tag_;
    EpochExtension epochs_;
    unsigned binning_;
#if defined(__SSE2__)
    Field4 channel_4_, time_4_, tag_4_;
    EpochAdd4 epochs_4_;
#endif
};

} // namespace dp::zero
