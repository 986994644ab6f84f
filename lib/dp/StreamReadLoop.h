#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/iProcessingHost.h"
#include "dp/loops/BlockReader.h"
#include "dp/loops/ReadBlocks.h"
#include "dp/unpack/iUnpacker.h"

namespace dp {

// The read waits practically without limit instead of polling.
constexpr unsigned kStreamReadTimeoutMs = 0x7fffffff;

// One read buffer per thread, by word width.
template <class Word>
constexpr size_t stream_buffer_size() {
    return sizeof(Word) == 8 ? 0x80000 : 0x40000;
}

// Reads the device's stream until its producer reports closed and hands it
// to the unpacker from each block's first byte; what the unpacker does not
// consume (an incomplete word) comes again at the front of the next block.
// The unpacker follows the reader: it learns from it where each block lies
// and tells it where the stream goes on before each sign; a start ended
// where the processing stands is the unpacker's to close before the stream
// begins anew (the reader holds less than a word then).
template <class Word>
void read_until_closed(iProcessingHost& host, iUnpacker& unpacker) {
    struct Steps {
        iUnpacker& unpacker;
        void block(BlockReader& reader) { reader.keep_from(unpacker.unpack(reader.data(), reader.held())); }
        void end_start(BlockReader&) { unpacker.end_start(); }
    } steps{unpacker};
    // Every byte goes to the unpacker at once: a board of 16-bit units
    // completes a word with less than a word's bytes.
    BlockReader reader(stream_buffer_size<Word>(), 1, host.start_gate());
    unpacker.follow(&reader);
    read_blocks(host, reader, steps);
    unpacker.follow(nullptr);
}

} // namespace dp
