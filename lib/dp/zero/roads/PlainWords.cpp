/*
 * Decodes a run of data words one by one in a single loop shared by both paths, sending out each
 * word's events before the next word is read.
 */
#include "dp/zero/roads/PlainWords.h"

#include "dp/zero/dld/DldWords.h"
#include "dp/zero/events/EventEmission.h"
#include "dp/zero/tdc/TdcWords.h"

namespace dp::zero {

namespace {

// Flattened: the word decoding and the event building inlined into this
// one loop cost less than their calls.
template <Path P, class Word, ZeroVariant V>
[[gnu::flatten]] size_t plain_words(ZeroParts<Word, V>& p, size_t i, size_t count) {
    for (; i < count; ++i) {
        const Word w = p.block.load(i);
        // The sign is left unread for the caller: from 2 with a sign at 5, words 2 to 4 are
        // decoded and 5 is returned.
        if (StreamWords<Word>::is_sign(w)) break;
        if (P == Path::Tdc)
            TdcWords<Word, V>(p).decode(w);
        else
            DldWords<Word, V>(p).decode(w);
        // Order matters: a word's TDC event goes out before its delay-line event.
        if (p.hit.pending) EventEmission<Word, V>(p).tdc_event();
        if (p.draft.ready) EventEmission<Word, V>(p).dld_event();
    }
    return i;
}

} // namespace

template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t PlainWords<Word, V>::tdc_words(size_t i, size_t count) {
    return plain_words<Path::Tdc>(p_, i, count);
}

template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t PlainWords<Word, V>::dld_words(size_t i, size_t count) {
    return plain_words<Path::Dld>(p_, i, count);
}

// The member templates are defined in this .cpp, so other sources can link only the combinations
// instantiated here.
template class PlainWords<uint32_t, ZeroVariant::Zero>;
template class PlainWords<uint64_t, ZeroVariant::Zero>;
template class PlainWords<uint32_t, ZeroVariant::Two>;
template class PlainWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
