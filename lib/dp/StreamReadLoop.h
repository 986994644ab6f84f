#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mt.h"
#include "core/pipes/BytesPipe.h"
#include "dp/StartGate.h"
#include "dp/iProcessingHost.h"
#include "dp/unpack/WordCarry.h"
#include "dp/unpack/iUnpacker.h"

namespace dp {

// The read waits practically without limit instead of polling.
constexpr unsigned kStreamReadTimeoutMs = 0x7fffffff;

// One read buffer per thread, by word width.
template <class Word>
constexpr size_t stream_buffer_size() {
    return sizeof(Word) == 8 ? 0x80000 : 0x40000;
}

// Reads the device's stream until its producer reports closed (-10) and hands
// it to the unpacker in whole words; an incomplete last word waits for the
// next read. On a host with a gate the unpacker learns where each block lies
// in the stream; a block that ended the running start leaves nothing behind
// (what followed its last word belongs to the next start, which the gate
// hands over from that word on), and a start ended where the processing
// stands is the unpacker's to close before the stream begins anew.
template <class Word>
void read_until_closed(iProcessingHost& host, iUnpacker& unpacker) {
    WordCarry carry(stream_buffer_size<Word>());
    StartGate* const gate = host.start_gate();
    unpacker.follow(gate);
    for (;;) {
        const int result = host.producer().read(carry.space(), carry.space_size(), kStreamReadTimeoutMs);
        if (result == -10) return;
        if (result == -17) continue;
        if (result == StartGate::kEndStart) {
            // Less than a word is held: nothing left to decode.
            unpacker.end_start();
            carry.drop();
            continue;
        }
        if (result < 0) {
            // An aborted pipe or a failed wait gives no data until the device
            // closes the stream; do not spin meanwhile.
            sleep_ms(1);
            continue;
        }
        if (gate != nullptr)
            unpacker.stream_at(static_cast<int64_t>(gate->read_offset()) - static_cast<int64_t>(carry.held()));
        carry.commit(static_cast<size_t>(result), unpacker);
        if (gate != nullptr && gate->over()) carry.drop();
    }
}

} // namespace dp
