#pragma once

#include <cstdint>

#include "core/pipes/BytesPipe.h"
#include "dp/loops/LoopFlags.h"
#include "dp/transform/iPositionTransformation.h"
#include "dp/zero/StreamWords.h"
#include "dp/zero/iZeroHost.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/ClientWordBuffer.h"

namespace dp::zero {

// What the events of one block go to, looked up from the host once per
// block rather than once per event.
struct EventTargets {
    udps::iProcessorDataOutput* output = nullptr;
    iPositionTransformation* transformation = nullptr;
    IBytesConsumer* raw_consumer = nullptr;
    vocabulary::ClientWordBuffer* client_words = nullptr;
    uint32_t processing_index = 0;
    // Something beyond the block's events acts on TDC events; a pipe opened
    // meanwhile sees them from the next block on.
    bool tdc_events_taken = true;

    void look_up(iZeroHost& host) {
        output = &host.output();
        tdc_events_taken = output->takes_tdc_events();
        transformation = &host.transformation();
        raw_consumer = host.raw_word_consumer();
        client_words = &host.client_words();
        processing_index = static_cast<uint32_t>(host.processing_index());
    }

    // Whether a client word of an event goes anywhere: to the raw-word
    // consumer or into a client buffer.
    bool client_words_wanted() const { return raw_consumer != nullptr || client_words->is_set(); }

    // The processing thread's bits in an event's channel.
    uint32_t thread_channel_bits(unsigned thread_shift) const {
        return thread_shift < 32 ? processing_index << thread_shift : 0u;
    }
};

// The client's word of an event in the older interface, placed by the
// output format.
inline uint64_t pack_client_word(const Fields& out, uint32_t channel, uint64_t time, uint64_t tag,
                                 uint64_t start_counter, uint64_t value, uint32_t dif1, uint32_t dif2, uint64_t sum) {
    return out.channel.put(channel) | out.time.put(time) | out.tag.put(tag) | out.start_counter.put(start_counter) |
           out.dif1.put(dif1) | out.dif2.put(dif2) | out.sum.put(sum) | out.sign_counter.put(value);
}

// The word into the client's buffer while it has room and to the raw-word
// consumer, under the device spin lock; a full buffer is reported on
// processing thread 0 while no measurement is active and no end reported.
inline void write_client_word(iZeroHost& host, const EventTargets& targets, unsigned output_bits, uint64_t word) {
    IBytesConsumer* consumer = targets.raw_consumer;
    const uint32_t index = targets.processing_index;
    LoopFlags flags(host.common(), static_cast<int>(index));
    bool full = false;
    host.client_words().locked([&](vocabulary::ClientWordBuffer::State& b) {
        if (b.is_set()) {
            if (!b.full() && b.fits(1)) {
                b.store_word(b.write_index, static_cast<int64_t>(word));
                ++b.write_index;
            } else if (index == 0 && !flags.measurement_active() && !flags.end_reported()) {
                full = true;
            }
        }
        if (consumer != nullptr) {
            if (output_bits == 64)
                consumer->write_u64(word);
            else
                consumer->write_u32(static_cast<uint32_t>(word));
        }
    });
    if (!full) return;
    // Called outside the spin lock: the notifier waits for the control thread.
    host.buffer_full();
}

} // namespace dp::zero
