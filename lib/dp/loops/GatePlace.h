#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/StartGate.h"
#include "dp/loops/BlockReader.h"

namespace dp {

// Where the words of a loop's block lie in the stream, told to the host's
// start gate when it has one, so that the next start goes on right after the
// word that ended the last one. Without a gate every call does nothing.
class GatePlace {
public:
    explicit GatePlace(StartGate* gate) : gate_(gate) {}

    // After each block read: the block begins the reader's carried bytes
    // before the first byte the read returned.
    void block_read(const BlockReader& reader) {
        if (gate_ != nullptr)
            begin_ = static_cast<int64_t>(gate_->read_offset()) - static_cast<int64_t>(reader.front());
    }

    // Before a word that may end a measurement: the stream goes on after the
    // block's first `end` bytes.
    void goes_on_after(size_t end) {
        if (gate_ != nullptr) gate_->at(begin_ + static_cast<int64_t>(end));
    }

    // After a hand-over: the start is over at the word in hand, so the loop
    // decodes nothing more of its block and drops what it holds.
    bool over() const { return gate_ != nullptr && gate_->over(); }

private:
    StartGate* gate_;
    int64_t begin_ = 0;
};

} // namespace dp
