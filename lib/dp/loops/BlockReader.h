#pragma once

#include <cstddef>
#include <vector>

class IBytesProducer;

namespace dp {

// The read buffer of an older loop: small blocks, so that measurement signs
// take effect soon after they arrive. A read lands behind the bytes carried
// over from the last block; the block handed on holds whole read units only,
// and the tail of an incomplete unit waits for the next read.
class BlockReader {
public:
    enum class Result {
        // A block of at least one whole unit is at data().
        Block,
        // Nothing to process this pass (time-out, an empty read, a failed
        // wait, or too few bytes for a unit).
        Empty,
        // The producer reported closed: the loop ends.
        Closed,
        // The running start ends where the processing stands (the start
        // gate's kEndStart): no block; the bytes the reader held, an
        // incomplete unit, are at data() (left_over() of them) and are
        // dropped by the next read. The loop decodes what it can of them,
        // hands over what it has open and forgets the stream it was reading.
        EndStart,
    };

    // The read waits practically without limit instead of polling.
    static constexpr unsigned kReadTimeoutMs = 0x7fffffff;

    // `block_bytes` B and `unit_bytes` U (U at least 1, B at least 2U).
    BlockReader(size_t block_bytes, size_t unit_bytes);

    // One pass: reads at most B - U - k bytes (k carried) from `producer`.
    Result read(IBytesProducer& producer);

    // The whole units of the last block.
    const unsigned char* data() const { return buffer_.data(); }
    unsigned char* data() { return buffer_.data(); }
    size_t size() const { return size_; }
    size_t carried() const { return carried_count_; }
    // The bytes carried in front of the last read's bytes in the last block:
    // data() lies that far before the first byte the read returned.
    size_t front() const { return front_; }
    // After EndStart: the held bytes now at data().
    size_t left_over() const { return left_over_; }

    // The rest of the stream after the block's current word belongs to no
    // one: the incomplete unit is not carried to the next read.
    void drop_carried() { carried_count_ = 0; }

private:
    size_t unit_;
    std::vector<unsigned char> buffer_;
    // The incomplete unit at the end of the last block; less than U bytes.
    std::vector<unsigned char> carried_;
    size_t carried_count_ = 0;
    size_t size_ = 0;
    size_t front_ = 0;
    size_t left_over_ = 0;
};

} // namespace dp
