#include "dp/zero/roads/PackedTdcWords.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dp/unpack/FourWords.h"
#endif

#include "dp/zero/roads/PlainTdcHits.h"
#include "dp/zero/roads/PlainTdcWords.h"

namespace dp::zero {

namespace {

// What every packed word of a run shares (subdevice, master-reset count and
// the thread's channel bits) and the fields of the hit placed beside it; a
// field's bits OR-ed in twice stay the same, and a field the format leaves
// out places nothing.
template <class Word>
struct HitPlacement {
    explicit HitPlacement(const udps::TdcPlacers<Word>& placers, const udps::TdcEventRecord& fill)
        : fixed(placers.word_of(fill)), time(placers.time), channel(placers.channel), tag(placers.time_tag) {}

    Word word_of(const PlainTdcHit& hit) const {
        return fixed | time.of(hit.time) | channel.of(hit.channel) | tag.of(hit.tag);
    }

    Word fixed;
    udps::Placer<Word> time, channel, tag;
};

#if defined(__SSE2__)
// Four plain hits of 32-bit words packed side by side.
class FourHitPlacement {
public:
    FourHitPlacement(const udps::TdcPlacers<uint32_t>& placers, uint32_t fixed)
        : fixed_(_mm_set1_epi32(static_cast<int32_t>(fixed))),
          time_(placers.time.mask, placers.time.shift),
          channel_(placers.channel.mask, placers.channel.shift),
          tag_(placers.time_tag.mask, placers.time_tag.shift),
          tagged_(placers.time_tag.mask != 0) {}

    __m128i words_of(const PlainTdcHits& hits, __m128i words) const {
        __m128i packed =
            _mm_or_si128(_mm_or_si128(time_.of(hits.low_times4(words)), channel_.of(hits.channels4(words))), fixed_);
        if (tagged_) packed = _mm_or_si128(packed, tag_.of(hits.tags4(words)));
        return packed;
    }

private:
    __m128i fixed_;
    Place4 time_, channel_, tag_;
    bool tagged_;
};
#endif

// Packs plain hits straight into a stream pipe's stage, from the word at
// next() on: 32-bit words four at a time where four words without a sign
// follow and four fit, one at a time elsewhere. Each offer of the stage
// takes at most `per_offer` words and stops at a sign or `count`.
template <class Word>
class PlainTdcPacker final : public udps::iTdcWordPacker<Word> {
public:
    PlainTdcPacker(const PlainTdcHits& hits, const unsigned char* block, size_t from, size_t count,
                   const udps::TdcEventRecord& fill, size_t per_offer)
        : hits_(hits), block_(block), next_(from), count_(count), fill_(fill), per_offer_(per_offer) {}

    size_t next() const { return next_; }

    void pack(udps::iTdcWordStage<Word>& stage) override {
        // Local copies, so that the compiler keeps the fields in registers
        // instead of reading them again after every store to the stage.
        const PlainTdcHits hits = hits_;
        const udps::TdcPlacers<Word> placers = stage.placers();
        const HitPlacement<Word> place(placers, fill_);
        size_t i = next_;
        const size_t end = count_ - i > per_offer_ ? i + per_offer_ : count_;
        for (;;) {
            Word* const out = stage.words();
            const size_t room = stage.room();
            size_t n = 0;
#if defined(__SSE2__)
            if constexpr (sizeof(Word) == 4) {
                const FourHitPlacement four(placers, place.fixed);
                while (room - n >= 4 && end - i >= 4) {
                    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + 4 * i));
                    if (any_at_or_above(words, kFirstSign)) break;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), four.words_of(hits, words));
                    n += 4;
                    i += 4;
                }
            }
#endif
            bool at_sign = false;
            for (; n < room && i < end; ++i) {
                const Word w = StreamWords<Word>::load(block_, i);
                if (w >= kFirstSign) {
                    at_sign = true;
                    break;
                }
                out[n++] = place.word_of(hits.of(w));
            }
            if (n != 0) stage.staged(n);
            next_ = i;
            if (at_sign || i == end) return;
        }
    }

private:
    static constexpr Word kFirstSign = StreamWords<Word>::kFirstSign;

    const PlainTdcHits& hits_;
    const unsigned char* const block_;
    size_t next_;
    const size_t count_;
    const udps::TdcEventRecord fill_;
    const size_t per_offer_;
};

} // namespace

template <class Word, ZeroVariant V>
size_t PackedTdcWords<Word, V>::words(size_t i, size_t count) {
    using Words = StreamWords<Word>;
    ZeroParts<Word, V>& p = p_;
    PlainTdcWords<Word, V> plain(p);
    const PlainTdcHits hits = plain.hits();
    // 32-bit words go four at a time, which takes a binning below 64.
    if ((sizeof(Word) == 4 && !hits.four_at_a_time()) || i == count || Words::is_sign(p.block.load(i))) return i;

    // The events waiting in the runs go first.
    p.pass_events();
    udps::TdcEventRecord fill{};
    fill.subdevice = p.subdevices.current();
    fill.channel = p.targets.thread_channel_bits(p.settings.thread_shift);
    fill.master_rst_counter = p.subdevices.master_resets();
    const size_t first = i;
    PlainTdcPacker<Word> packer(hits, p.block.bytes, i, count, fill, kWordsPerLock);
    while (packer.next() < count && !Words::is_sign(p.block.load(packer.next())) &&
           p.targets.output->pack_tdc_words(packer)) {
    }
    plain.done(hits, first, packer.next());
    return packer.next();
}

template class PackedTdcWords<uint32_t, ZeroVariant::Zero>;
template class PackedTdcWords<uint64_t, ZeroVariant::Zero>;
template class PackedTdcWords<uint32_t, ZeroVariant::Two>;
template class PackedTdcWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
