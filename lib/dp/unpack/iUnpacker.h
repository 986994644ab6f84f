#pragma once

#include <cstddef>
#include <cstdint>

namespace dp {

class BlockReader;

// Cuts a byte stream into words and drives the processing chain with them.
//
// An unpacker that follows the stream's reader learns from it where each
// block lies; it tells the reader where the stream goes on before every
// control sign it acts on, and stops its block at the word that ended the
// running start. None of this is per word: a block, a sign, a start.
class iUnpacker {
public:
    virtual ~iUnpacker() = default;
    // Consumes whole words only and returns how many bytes that was; the
    // rest (less than one word) is the caller's to hand over again. When a
    // word ends the running start the unpacker stops right after it, forgets
    // any part of a word it holds and returns the bytes up to there: what
    // follows belongs to the next start and must not be decoded.
    virtual size_t unpack(const unsigned char* bytes, size_t count) = 0;

    // The reader of the stream, whose block every unpack is handed from its
    // first byte; null (as at construction): none, and the unpacker counts
    // the stream's bytes itself.
    virtual void follow(BlockReader* reader) = 0;
    // The running start ends where the processing stands: hands over the
    // measurement it has open as the measurement's end would, and forgets
    // every half-read structure of the stream, back to its state at
    // construction; the next bytes begin the stream anew.
    virtual void end_start() = 0;
};

// What the control signs do to the unpacker's reading of the next words.
class iUnpackerControl {
public:
    virtual ~iUnpackerControl() = default;
    virtual void end_of_measure() = 0;
    // Back to ordinary data words.
    virtual void start_measure() = 0;
    // The next 64 words are statistics values.
    virtual void stat_begin() = 0;
    // The next RAM block (2048 32-bit values) follows.
    virtual void ram_begin() = 0;
    // The next word is a subdevice number.
    virtual void subdevice_number_follows() = 0;
    // Data words are line payload until line_end.
    virtual void line_start() = 0;
    virtual void line_end() = 0;
    // The next word is a timing word of a scan mark, dropped.
    virtual void pixel_begin_with_lsb() = 0;
    virtual void pixel_begin_with_msb() = 0;
    virtual void line_end_with_lsb() = 0;
    virtual void line_end_with_msb() = 0;
};

} // namespace dp
