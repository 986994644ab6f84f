#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dp/StartGate.h"

class IBytesProducer;

namespace dp {

// The one reader every processing loop reads the device's stream through.
// It holds one buffer: a read lands behind the bytes the last block kept
// (an incomplete unit, or a look-ahead tail the loop asked to see again),
// and it knows where in the stream each byte it holds lies.
//
// With the host's start gate it cuts the stream into starts for the loop:
// before a word that may end a measurement the loop says where the stream
// goes on (goes_on_after); once that word handed over the start's last end
// (over) the loop decodes nothing more of the block, and the reader drops
// everything it holds, since what follows belongs to the next start, which
// the gate brings again from the word after the end. When the gate ends a
// start where the processing stands, read() returns EndStart with the bytes
// still held at data(); they are dropped by the next read.
//
//   for (;;) switch (reader.read(producer)) { ... }   (see ReadBlocks.h)
class BlockReader {
public:
    enum class Result {
        // A block of at least one whole unit is at data().
        Block,
        // Nothing to process this pass (time-out, an empty read, a failed
        // wait, or too few bytes for a unit); what is held stays.
        Empty,
        // The producer reported closed: the loop ends.
        Closed,
        // The running start ends where the processing stands: the bytes held
        // (held() of them) are at data() and are dropped by the next read.
        // The loop decodes what it can of them, hands over what it has open
        // and forgets the stream it was reading.
        EndStart,
    };

    // The read waits practically without limit instead of polling.
    static constexpr unsigned kReadTimeoutMs = 0x7fffffff;

    // `capacity` bytes in all; `unit` bytes the loop decodes together (at
    // least 1, at most half the capacity); `gate` is null for a stream that
    // is not cut into starts.
    BlockReader(size_t capacity, size_t unit, StartGate* gate = nullptr);

    // Before the first read: `count` bytes that stand in front of the
    // stream's first byte (at negative offsets).
    void put_front(const void* bytes, size_t count);

    // One pass: reads at most capacity - k bytes (k kept) from `producer`.
    Result read(IBytesProducer& producer);

    unsigned char* data() { return buffer_.data(); }
    const unsigned char* data() const { return buffer_.data(); }
    // Every byte at data(): the whole units and an incomplete last one.
    size_t held() const { return held_; }
    // The whole units at data().
    size_t size() const { return held_ - held_ % unit_; }
    // Where data()[0] lies in the stream, in bytes from its beginning.
    int64_t offset() const { return offset_; }

    // After a block: the bytes from `from` on come again at the front of the
    // next block. By default the incomplete unit does (from = size()).
    void keep_from(size_t from) { keep_ = from < held_ ? from : held_; }

    // Before a word that may end a measurement: the stream goes on after
    // the first `end` bytes at data() (goes_on_after), or at `offset` of the
    // stream (goes_on_at).
    void goes_on_after(int64_t end) { goes_on_at(offset_ + end); }
    void goes_on_at(int64_t offset) {
        if (gate_ != nullptr) gate_->at(offset);
    }
    // The word in hand handed over the running start's last end: nothing
    // more of the block is the start's.
    bool over() const { return gate_ != nullptr && gate_->over(); }
    // The stream is cut into starts.
    bool gated() const { return gate_ != nullptr; }

private:
    std::vector<unsigned char> buffer_;
    StartGate* gate_;
    size_t unit_;
    size_t held_ = 0;
    // The first byte the next read keeps.
    size_t keep_ = 0;
    int64_t offset_ = 0;
    // The bytes held are dropped by the next read.
    bool dropping_ = false;
};

} // namespace dp
