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

} // namespace

BlockReader::BlockReader(size_t capacity, size_t unit, StartGate* gate)
    : buffer_(std::max(capacity, 2 * std::max<size_t>(unit, 1))), gate_(gate), unit_(std::max<size_t>(unit, 1)) {}

void BlockReader::put_front(const void* bytes, size_t count) {
    count = std::min(count, buffer_.size() - unit_);
    std::memcpy(buffer_.data(), bytes, count);
    held_ = count;
    keep_ = 0;
    offset_ = -static_cast<int64_t>(count);
}

BlockReader::Result BlockReader::read(IBytesProducer& producer) {
    // What follows a start's last end, or what a start ended where the
    // processing stood left behind, is no start's.
    if (dropping_ || over()) keep_ = held_;
    dropping_ = false;
    const size_t kept = held_ - keep_;
    if (kept != 0 && keep_ != 0) std::memmove(buffer_.data(), buffer_.data() + keep_, kept);
    const int64_t kept_at = offset_ + static_cast<int64_t>(keep_);
    held_ = kept;
    keep_ = 0;
    offset_ = kept_at;

    const int result = producer.read(buffer_.data() + kept, buffer_.size() - kept, kReadTimeoutMs);
    if (result == kClosed) return Result::Closed;
    if (result == StartGate::kEndStart) {
        dropping_ = true;
        return Result::EndStart;
    }
    if (result < 0) {
        // A failed wait or an aborted pipe gives no data until the device
        // closes the stream; do not spin meanwhile.
        if (result != kTimeOut) sleep_ms(1);
        return Result::Empty;
    }
    held_ = kept + std::min(static_cast<size_t>(result), buffer_.size() - kept);
    // The gate may have dropped bytes of a start that is over before the
    // ones it returned.
    if (gate_ != nullptr && result > 0)
        offset_ = static_cast<int64_t>(gate_->read_offset()) - static_cast<int64_t>(kept);
    keep_ = size();
    return size() != 0 ? Result::Block : Result::Empty;
}

} // namespace dp
