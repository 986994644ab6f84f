#include "dp/loops/BlockReader.h"

#include <algorithm>
#include <cstring>

#include "core/mt.h"
#include "core/pipes/BytesPipe.h"
#include "dp/StartGate.h"

namespace dp {

namespace {

constexpr int kClosed = -10;
constexpr int kTimeOut = -17;
constexpr int kEndStart = StartGate::kEndStart;

} // namespace

BlockReader::BlockReader(size_t block_bytes, size_t unit_bytes)
    : unit_(std::max<size_t>(unit_bytes, 1)), buffer_(std::max(block_bytes, 2 * unit_)), carried_(unit_) {}

BlockReader::Result BlockReader::read(IBytesProducer& producer) {
    size_ = 0;
    front_ = 0;
    left_over_ = 0;
    const size_t k = carried_count_;
    const int result = producer.read(buffer_.data() + k, buffer_.size() - unit_ - k, kReadTimeoutMs);
    if (result == kClosed) return Result::Closed;
    if (result == kEndStart) {
        std::memcpy(buffer_.data(), carried_.data(), k);
        left_over_ = k;
        carried_count_ = 0;
        return Result::EndStart;
    }
    if (result < 0) {
        // A failed wait or an aborted pipe gives no data until the device
        // closes the stream; do not spin meanwhile.
        if (result != kTimeOut) sleep_ms(1);
        return Result::Empty;
    }
    const size_t count = k + std::min(static_cast<size_t>(result), buffer_.size() - unit_ - k);
    std::memcpy(buffer_.data(), carried_.data(), k);
    front_ = k;
    carried_count_ = count % unit_;
    size_ = count - carried_count_;
    std::memcpy(carried_.data(), buffer_.data() + size_, carried_count_);
    return size_ != 0 ? Result::Block : Result::Empty;
}

} // namespace dp
