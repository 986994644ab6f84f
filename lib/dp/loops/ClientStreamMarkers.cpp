#include "dp/loops/ClientStreamMarkers.h"

#include "core/pipes/BytesPipe.h"
#include "dp/loops/iLoopHost.h"
#include "vocabulary/shared/ClientWordBuffer.h"

namespace dp {

namespace {

// One whole word of the output width to the raw-word consumer, by way of the
// loop's scratch word.
void write_raw_marker(IBytesConsumer& consumer, unsigned output_bits, int64_t marker, uint64_t& scratch) {
    scratch = static_cast<uint64_t>(marker);
    if (output_bits == 64) {
        consumer.write_u64(scratch);
    } else {
        consumer.write_u32(static_cast<uint32_t>(scratch));
    }
}

bool beyond_capacity(const vocabulary::ClientWordBuffer::State& buffer) {
    return buffer.capacity < 0 || buffer.write_index > static_cast<size_t>(buffer.capacity);
}

} // namespace

void write_stream_marker(iLoopHost& host, int64_t marker, uint64_t& scratch) {
    bool full = false;
    host.client_words().locked([&](vocabulary::ClientWordBuffer::State& buffer) {
        if (!buffer.is_set()) return;
        if (buffer.write_index < static_cast<size_t>(buffer.capacity) && buffer.fits(1)) {
            buffer.store_word(buffer.write_index, marker);
            ++buffer.write_index;
        } else {
            full = true;
        }
    });
    if (full) host.buffer_full();
    if (IBytesConsumer* consumer = host.raw_word_consumer())
        write_raw_marker(*consumer, host.output_format().total_bits, marker, scratch);
}

void write_start_separator(iLoopHost& host, uint64_t& scratch) {
    const zk_tdc_format& output = host.output_format();
    const bool separators = (output.flow_flags & ZK_FLOW_SEPARATORS) != 0;
    // A buffer that is still full takes no separator. That is not reported:
    // it would end the measurement that is only starting.
    host.client_words().locked([&](vocabulary::ClientWordBuffer::State& buffer) {
        if (!separators) {
            buffer.write_index = 0;
            return;
        }
        if (!buffer.is_set()) return;
        if (buffer.write_index < static_cast<size_t>(buffer.capacity) && buffer.fits(1)) {
            buffer.store_word(buffer.write_index, kStartSeparatorMarker);
            buffer.write_index = 1;
        }
    });
    if (!separators) return;
    if (IBytesConsumer* consumer = host.raw_word_consumer())
        write_raw_marker(*consumer, output.total_bits, kStartSeparatorMarker, scratch);
}

void write_statistics_to_client(iLoopHost& host, const statistics_t& block, uint64_t& scratch) {
    const zk_tdc_format& output = host.output_format();
    if ((output.flow_flags & ZK_FLOW_STATISTICS) == 0) return;
    bool skipped = false;
    host.client_words().locked([&](vocabulary::ClientWordBuffer::State& buffer) {
        if (beyond_capacity(buffer)) {
            skipped = true;
            return;
        }
        if (!buffer.is_set()) return;
        // A block without room is left out, not cut; the measurement has
        // ended, so there is nothing for a full buffer to stop.
        const size_t block_words = sizeof(statistics_t) / buffer.word_bytes();
        if (!buffer.fits(1 + block_words)) return;
        buffer.store_word(buffer.write_index, kStatisticsMarker);
        buffer.store_bytes(buffer.write_index + 1, &block, sizeof block);
        buffer.write_index += 1 + block_words;
    });
    if (skipped) return;
    if (IBytesConsumer* consumer = host.raw_word_consumer()) {
        write_raw_marker(*consumer, output.total_bits, kStatisticsMarker, scratch);
        consumer->write(&block, sizeof block);
    }
}

} // namespace dp
