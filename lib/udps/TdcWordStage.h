#pragma once

#include <cstddef>
#include <cstdint>

#include "udps/EventWordPlacers.h"

namespace udps {

// Chooses the overload of one word width.
template <class Word>
struct WordWidth {};

// The stage of a pipe that streams TDC events as words of type Word (32 or
// 64 bits), opened to a processing loop that packs its events itself
// instead of handing them over as records: the loop decodes a data word and
// writes the event's stream word in one pass. Reached only under the pipe
// list's lock.
template <class Word>
class iTdcWordStage {
public:
    // Where the event's fields go in the word.
    virtual const TdcPlacers<Word>& placers() const = 0;
    // `room()` free words at `words()`, at least one.
    virtual Word* words() = 0;
    virtual size_t room() const = 0;
    // The first `count` of them hold events, as if that many had been
    // delivered as records in batches; the stage may hand them on to the
    // client, so words() and room() are asked again afterwards.
    virtual void staged(size_t count) = 0;

protected:
    ~iTdcWordStage() = default;
};

// What packs events into a stage of its word width: called under the pipe
// list's lock.
template <class Word>
class iTdcWordPacker {
public:
    virtual void pack(iTdcWordStage<Word>& stage) = 0;

protected:
    ~iTdcWordPacker() = default;
};

} // namespace udps
