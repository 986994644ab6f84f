#pragma once

#include <cstddef>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// Fast road over plain 2D delay-line words; must match DldWords::decode
// (dld/DldWords.h) followed by EventEmission::dld_event
// (events/EventEmission.h), as PlainWords::dld_words runs them: the same
// events, the same transformation calls and the same state left behind.
// While an image is the one pipe that takes events, the runs of a
// measurement are binned straight through its position stage instead; the
// image must then hold what the same events as records would give it.
template <class Word, ZeroVariant V>
class PlainDldWords {
public:
    explicit PlainDldWords(ZeroParts<Word, V>& parts) : p_(parts) {}

    // 2D delay-line words of 32 bits without start counter, extended time
    // range or client words.
    bool ahead() const {
        const LoopSettings& s = p_.settings;
        return !kTwo && sizeof(Word) == 4 && s.device_type == vocabulary::kDevType2DDLD &&
               s.dld_words.decodes_words() && !s.timing.extended_time_range && !s.in.start_counter.present() &&
               !p_.targets.client_words_wanted();
    }

    // The words from `i` on up to the next sign (or `count`); returns where
    // it stopped.
    size_t words(size_t i, size_t count);

private:
    // Words binned under one hold of the pipe list's lock.
    static constexpr size_t kWordsPerLock = 0x4000;
    static constexpr bool kTwo = V == ZeroVariant::Two;

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
