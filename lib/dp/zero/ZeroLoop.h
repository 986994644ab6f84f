#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dp/loops/BlockReader.h"
#include "dp/loops/RawBulkDump.h"
#include "dp/zero/ZeroParts.h"
#include "dp/zero/ZeroVariant.h"
#include "dp/zero/iZeroHost.h"

namespace dp {


// Data processing zero (or 2) over stream words of type Word (uint32_t or
// uint64_t). Words are decoded in place in one read buffer; a tail of the
// look-ahead depth is carried into the next block. The per-word path takes
// no lock except the device spin lock around client words, allocates
// nothing and logs nothing.
//
// The loop reads a block and runs each word down a road: the general road
// (zero/flow/WordDispatch.h) dispatches signs and hands data words to the
// decoder of their path (zero/tdc, zero/dld), whose events go out in runs
// (zero/events); between two signs, plain data words take a fast road
// (zero/roads) that must match it. What the roads work on is in
// zero/ZeroParts.h, room by room.
//
// Through its reader and the host's start gate, the loop tells before every
// dispatched word where the stream goes on after that word (the fast roads
// carry no signs, so no end), ends its block at the word that handed over a
// start's last end, and, when the gate ends a start where the processing
// stands, hands over what it has open and reads the next start as a stream
// that begins anew.
template <class Word, ZeroVariant V>
class ZeroLoop {
public:
    static constexpr size_t kBufferBytes = 0x80000;

    // Builds everything the loop needs; the caller reports the activation
    // afterwards.
    explicit ZeroLoop(iZeroHost& host);

    // Until the producer reports closed.
    void run();

    // One block of `count` whole words at `words` (decoded in place; signs
    // may be overwritten). `readable` words from `words` on may be read and
    // reordered by the local time sorting (the carried look-ahead tail); less
    // than `count` means `count`. For tests and the read loop. With a
    // gate, stops after the word that handed over the start's last end.
    void decode(unsigned char* words, size_t count, size_t readable = 0);

    // The read loop's steps: a block (its look-ahead tail kept for the
    // next), and a start that ends where the processing stands, with the
    // bytes still held.
    void block(BlockReader& reader);
    void end_start(BlockReader& reader);

private:
    // The acceptor answered that an end was the running start's last, in a
    // stream cut into starts.
    bool start_over() const { return reader_.gated() && parts_.measurement.start_over; }

    // Decodes the plain data words from `i` on by the fast road that fits;
    // returns where it stopped.
    size_t plain_words(size_t i, size_t count);

    BlockReader reader_;
    zero::ZeroParts<Word, V> parts_;
    bool dumps_ = false;
    std::optional<RawBulkDump> dump_;
};

// The loops as the data-processing thread runs them: built (and the
// activation reported) by the constructor, run until the producer closes.
class ZeroProcessing {
public:
    ZeroProcessing(iZeroHost& host, ZeroVariant variant);
    void run();

    class Runner {
    public:
        virtual ~Runner() = default;
        virtual void run() = 0;
    };

private:
    std::unique_ptr<Runner> loop_;
};

} // namespace dp
