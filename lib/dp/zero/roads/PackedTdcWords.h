#pragma once

#include <cstddef>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// Fast road that packs plain TDC hits straight into the stage of the one
// pipe that takes events, when that is a stream of TDC words of the loop's
// own width; must match PlainTdcWords::words (roads/PlainTdcWords.h) with
// the pipe packing its events: the same words, without the event records
// between, and the same state left behind.
template <class Word, ZeroVariant V>
class PackedTdcWords {
public:
    explicit PackedTdcWords(ZeroParts<Word, V>& parts) : p_(parts) {}

    // Taken where PlainTdcWords::ahead holds. Returns where it stopped: at a
    // sign, at `count`, or where the pipe list declined (another pipe takes
    // events), for PlainTdcWords::words to go on.
    size_t words(size_t i, size_t count);

private:
    // Words packed under one hold of the pipe list's lock.
    static constexpr size_t kWordsPerLock = 0x4000;

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
