#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/mt.h"
#include "core/pipes/BytesPipe.h"
#include "dp/iProcessingHost.h"

namespace dp {

// The read waits practically without limit instead of polling.
constexpr unsigned kStreamReadTimeoutMs = 0x7fffffff;
// One read buffer per thread, by word width.
constexpr size_t kStreamBuffer32 = 0x40000;
constexpr size_t kStreamBuffer64 = 0x80000;

template <class Word>
constexpr size_t stream_buffer_size() {
    return sizeof(Word) == 8 ? kStreamBuffer64 : kStreamBuffer32;
}

// Reads the device's stream until its producer reports closed (-10) and hands
// the bytes to `consume(bytes, count)`, which returns how many it used (whole
// words). What it leaves, less than one word, waits at the start of the
// buffer for the next read, so no word is split between two calls.
template <class Word, class Consume>
void read_until_closed(iProcessingHost& host, Consume&& consume) {
    std::vector<unsigned char> buffer(stream_buffer_size<Word>());
    size_t held = 0;
    for (;;) {
        const int result = host.producer().read(buffer.data() + held, buffer.size() - held, kStreamReadTimeoutMs);
        if (result == -10) return;
        if (result == -17) continue;
        if (result < 0) {
            // An aborted pipe or a failed wait gives no data until the device
            // closes the stream; do not spin meanwhile.
            sleep_ms(1);
            continue;
        }
        held += static_cast<size_t>(result);
        size_t used = consume(static_cast<const unsigned char*>(buffer.data()), held);
        if (used > held) used = held;
        held -= used;
        if (held != 0) std::memmove(buffer.data(), buffer.data() + used, held);
    }
}

} // namespace dp
