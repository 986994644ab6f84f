#include "device/sim/ReplayCycle.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace device {

namespace CGPX_Dummy_ {

namespace {

// Short files are repeated up to this many bytes, so that copies stay long
// however small the file is.
constexpr size_t kMinimumPeriod = 16 * 1024;

// Reads taken in pairs (high, low) and delivered low half first. The pairs
// run on across the end of the file, so an odd number of reads takes two
// passes over the file before the stream repeats.
std::vector<uint32_t> in_delivery_order(const std::vector<uint32_t>& reads, bool wide) {
    std::vector<uint32_t> values = reads;
    if (!wide) return values;
    if (values.size() % 2 != 0) values.insert(values.end(), reads.begin(), reads.end());
    for (size_t i = 0; i + 1 < values.size(); i += 2) std::swap(values[i], values[i + 1]);
    return values;
}

} // namespace

ReplayCycle::ReplayCycle(const std::vector<uint32_t>& reads, bool wide) {
    const std::vector<uint32_t> values = in_delivery_order(reads, wide);
    const size_t period = values.size() * sizeof(uint32_t);
    if (period == 0) return;
    const size_t copies = std::max<size_t>(1, (kMinimumPeriod + period - 1) / period);
    bytes_.resize(copies * period);
    for (size_t k = 0; k < copies; ++k) std::memcpy(bytes_.data() + k * period, values.data(), period);
}

void ReplayCycle::copy(unsigned char* out, size_t count) {
    while (count != 0 && !bytes_.empty()) {
        const size_t run = std::min(count, bytes_.size() - position_);
        std::memcpy(out, bytes_.data() + position_, run);
        out += run;
        count -= run;
        position_ += run;
        if (position_ == bytes_.size()) position_ = 0;
    }
}

void ReplayCycle::seek(uint64_t position) {
    position_ = bytes_.empty() ? 0 : static_cast<size_t>(position % bytes_.size());
}

} // namespace CGPX_Dummy_

} // namespace device
