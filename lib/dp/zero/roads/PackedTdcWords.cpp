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

#if defined(__SSE2__)
// Packs plain hits of 32-bit words straight into a stream pipe's stage,
// from the word at next() on: four at a time where four words without a
// sign follow and four fit, one at a time elsewhere. Each offer of the
// stage takes at most `per_offer` words and stops at a sign or `count`.
class PlainTdcPacker final : public udps::iTdcWordPacker {
public:
    PlainTdcPacker(const PlainTdcHits& hits, const unsigned char* block, size_t from, size_t count,
                   const udps::TdcEventRecord& fill, size_t per_offer)
        : hits_(hits), block_(block), next_(from), count_(count), fill_(fill), per_offer_(per_offer) {}

    size_t next() const { return next_; }

    void pack(udps::iTdcWordStage& stage) override {
        const udps::TdcPlacers<uint32_t> placers = stage.placers();
        // What the run shares: subdevice, master-reset count and the
        // thread's channel bits (a field's bits OR-ed in twice stay the
        // same).
        const __m128i fixed = _mm_set1_epi32(static_cast<int32_t>(placers.word_of(fill_)));
        const Place4 time(placers.time.mask, placers.time.shift);
        const Place4 channel(placers.channel.mask, placers.channel.shift);
        const Place4 tag(placers.time_tag.mask, placers.time_tag.shift);
        const bool tagged = placers.time_tag.mask != 0;
        size_t i = next_;
        const size_t end = count_ - i > per_offer_ ? i + per_offer_ : count_;
        for (;;) {
            uint32_t* const out = stage.words();
            const size_t room = stage.room();
            size_t n = 0;
            while (room - n >= 4 && end - i >= 4) {
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + 4 * i));
                if (any_at_or_above(words, kFirstSign)) break;
                __m128i packed = _mm_or_si128(
                    _mm_or_si128(time.of(hits_.low_times4(words)), channel.of(hits_.channels4(words))), fixed);
                if (tagged) packed = _mm_or_si128(packed, tag.of(hits_.tags4(words)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), packed);
                n += 4;
                i += 4;
            }
            bool at_sign = false;
            for (; n < room && i < end; ++i) {
                uint32_t w;
                std::memcpy(&w, block_ + 4 * i, sizeof w);
                if (w >= kFirstSign) {
                    at_sign = true;
                    break;
                }
                const PlainTdcHit hit = hits_.of(w);
                udps::TdcEventRecord e = fill_;
                e.channel |= hit.channel;
                e.time_tag = hit.tag;
                e.time_data = hit.time;
                out[n++] = placers.word_of(e);
            }
            if (n != 0) stage.staged(n);
            next_ = i;
            if (at_sign || i == end) return;
        }
    }

private:
    static constexpr uint32_t kFirstSign = StreamWords<uint32_t>::kFirstSign;

    const PlainTdcHits& hits_;
    const unsigned char* const block_;
    size_t next_;
    const size_t count_;
    const udps::TdcEventRecord fill_;
    const size_t per_offer_;
};
#endif

} // namespace

template <class Word, ZeroVariant V>
size_t PackedTdcWords<Word, V>::words(size_t i, size_t count) {
#if defined(__SSE2__)
    if constexpr (sizeof(Word) == 4) {
        using Words = StreamWords<Word>;
        ZeroParts<Word, V>& p = p_;
        PlainTdcWords<Word, V> plain(p);
        const PlainTdcHits hits = plain.hits();
        if (!hits.four_at_a_time() || i == count || Words::is_sign(p.block.load(i))) return i;

        // The events waiting in the runs go first.
        p.pass_events();
        udps::TdcEventRecord fill{};
        fill.subdevice = p.subdevices.current();
        fill.channel = p.targets.thread_channel_bits(p.settings.thread_shift);
        fill.master_rst_counter = p.subdevices.master_resets();
        const size_t first = i;
        PlainTdcPacker packer(hits, p.block.bytes, i, count, fill, kWordsPerLock);
        while (packer.next() < count && !Words::is_sign(p.block.load(packer.next())) &&
               p.targets.output->pack_tdc_words(packer)) {
        }
        plain.done(hits, first, packer.next());
        return packer.next();
    }
#endif
    return i;
}

template class PackedTdcWords<uint32_t, ZeroVariant::Zero>;
template class PackedTdcWords<uint64_t, ZeroVariant::Zero>;
template class PackedTdcWords<uint32_t, ZeroVariant::Two>;
template class PackedTdcWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
