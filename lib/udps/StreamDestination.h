#pragma once

#include <cstddef>

namespace udps {

// Where an event-stream pipe's words and statistics blocks go: a byte pipe
// the client reads, or a fixed buffer of the old interface.
template <class Word>
class iStreamDestination {
public:
    virtual ~iStreamDestination() = default;
    virtual void put_word(Word word) = 0;
    // A marker word and the block it announces: both or neither, so that a
    // reader never finds the marker without its block or a block cut short.
    virtual void put_marked_block(Word marker, const void* bytes, size_t length) = 0;
};

} // namespace udps
