#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/pipes/BytesPipe.h"
#include "device/DeviceParams.h"
#include "dp/loops/BlockReader.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/RecordingChain.h"
#include "dp/unpack/TestSignTable.h"

namespace stream_runner {

template <class W>
std::vector<unsigned char> bytes_of(const std::vector<W>& words) {
    std::vector<unsigned char> bytes(words.size() * sizeof(W));
    if (!bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Hands out a byte stream the way the byte pipe may: at most `chunk` bytes a
// read, cut anywhere.
class ChunkedProducer : public IBytesProducer {
public:
    ChunkedProducer(std::vector<unsigned char> bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}

    bool done() const { return next_ == bytes_.size(); }

    uint64_t available() override { return bytes_.size() - next_; }
    // -10 (closed) once everything was handed out.
    int read(void* destination, size_t maximum, unsigned) override {
        if (done()) return -10;
        const size_t n = std::min({chunk_, maximum, bytes_.size() - next_});
        std::memcpy(destination, bytes_.data() + next_, n);
        next_ += n;
        return static_cast<int>(n);
    }

private:
    std::vector<unsigned char> bytes_;
    size_t chunk_;
    size_t next_ = 0;
};

struct Run {
    std::vector<std::string> calls;
    size_t held = 0; // bytes of an incomplete word left in the carry
};

// Reads the whole stream through a block reader of `capacity` bytes into
// `unpacker`, at most `chunk` bytes a read; returns the bytes left held.
inline size_t feed_chunked(const std::vector<unsigned char>& bytes, size_t chunk, size_t capacity,
                           dp::iUnpacker& unpacker) {
    // Room for two 64-bit words at least, whatever the capacity; every byte
    // goes to the unpacker at once.
    dp::BlockReader reader(std::max<size_t>(capacity, 2 * sizeof(uint64_t)), 1);
    ChunkedProducer producer(bytes, chunk);
    size_t left = 0;
    for (;;) {
        const dp::BlockReader::Result result = reader.read(producer);
        if (result == dp::BlockReader::Result::Closed) return left;
        if (result != dp::BlockReader::Result::Block) continue;
        const size_t used = unpacker.unpack(reader.data(), reader.held());
        reader.keep_from(used);
        left = reader.held() - used;
    }
}

// Reads the whole stream through a block reader of `capacity` bytes into an
// unpacker made by the factories for `setup`, with the test sign table.
template <class W>
Run run_chunked(const dp::DataSignSetup& setup, const std::vector<unsigned char>& bytes, size_t chunk,
                size_t capacity) {
    RecordingChain chain;
    const dp::ControlSignTable table = test_signs::make_table();
    auto data = dp::make_data_sign_acceptor<W>(setup);
    auto unpacker = dp::make_unpacker<W>(chain, table, *data);
    const size_t held = feed_chunked(bytes, chunk, capacity, *unpacker);
    return Run{chain.calls, held};
}

// Chunk sizes and carry capacities every stream is replayed with; 0 stands
// for the whole stream in one read.
constexpr size_t kChunks[] = {1, 3, 5, 7, 0};
constexpr size_t kCapacities[] = {1, 13, 0x40000};

// Replays `words` in every chunking and expects `expected` each time.
template <class W>
void expect_calls(const dp::DataSignSetup& setup, const std::vector<W>& words,
                  const std::vector<std::string>& expected) {
    const std::vector<unsigned char> bytes = bytes_of(words);
    for (size_t capacity : kCapacities) {
        for (size_t chunk : kChunks) {
            const Run run =
                run_chunked<W>(setup, bytes, chunk == 0 ? std::max<size_t>(bytes.size(), 1) : chunk, capacity);
            EXPECT_EQ(run.calls, expected) << "chunk " << chunk << ", carry " << capacity;
            EXPECT_EQ(run.held, 0u) << "chunk " << chunk << ", carry " << capacity;
        }
    }
}

// Setups.

template <class W>
zk_tdc_format empty_format() {
    zk_tdc_format format{};
    format.total_bits = static_cast<uint8_t>(8 * sizeof(W));
    return format;
}

// RD words whose whole word is the time data: the stream's data words are
// visible unchanged in the elements.
template <class W>
dp::DataSignSetup whole_word_setup() {
    zk_tdc_format format = empty_format<W>();
    format.time_data_length = static_cast<uint8_t>(8 * sizeof(W));
    return dp::DataSignSetup{format, vocabulary::kDevTypeTDC, dp::kSdTypePrima, 1};
}

template <class W>
std::string whole_word(W word) {
    return rec::tdc(0, 0, word, 0);
}

} // namespace stream_runner
