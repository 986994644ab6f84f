#pragma once

#include "dp/iProcessingHost.h"
#include "dp/loops/BlockReader.h"
#include "dp/transform/Dither.h"

namespace dp {

// The read loop of every processing loop: blocks through `reader` until the
// host's producer reports closed. `loop` takes a block (block(reader)) and
// a start that ends where the processing stands (end_start(reader), with the
// bytes still held at reader.data()). The producer is fetched anew for every
// read: the device switches it to one that reports closed when it goes.
template <class Loop>
void read_blocks(iProcessingHost& host, BlockReader& reader, Loop& loop) {
    for (;;) {
        switch (reader.read(host.producer())) {
        case BlockReader::Result::Closed: return;
        case BlockReader::Result::Empty: break;
        case BlockReader::Result::EndStart:
            loop.end_start(reader);
            // The next start is a fresh device's first: its positions take
            // the dither a fresh device's would, so the same words give the
            // same image.
            thread_dither() = DitherStream{};
            break;
        case BlockReader::Result::Block: loop.block(reader); break;
        }
    }
}

} // namespace dp
