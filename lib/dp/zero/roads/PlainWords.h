#pragma once

#include <cstddef>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// Fast road over data words that need no dispatch; must match
// WordDispatch::dispatch (flow/WordDispatch.h), which sends such words
// straight to the word decoding of their path and their events out.
template <class Word, ZeroVariant V>
class PlainWords {
public:
    explicit PlainWords(ZeroParts<Word, V>& parts) : p_(parts) {}

    // Whether the data words from here on go straight to the word decoding
    // of their path, as dispatch would send them: no subdevice number,
    // statistics, RAM block, pulse ID or FLIM duration word is awaited and
    // no local sorting is on. Only signs change that.
    bool ahead() const {
        if (p_.subdevices.number_follows() || p_.statistics.active() || p_.settings.sorts) return false;
        if (!kTwo && (p_.pulse.pending() || p_.ram.active() || p_.flim.duration_word_pending())) return false;
        return p_.settings.in.time.present() || p_.settings.device_type != vocabulary::kDevTypeFLIM;
    }

    // The data words from `i` on up to the next sign (or `count`), without
    // the per-word dispatch; each returns where it stopped.
    size_t tdc_words(size_t i, size_t count);
    size_t dld_words(size_t i, size_t count);

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
