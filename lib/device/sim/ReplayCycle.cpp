#include "device/sim/ReplayCycle.h"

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
    pass_ = values.size() * sizeof(uint32_t);
    if (values.empty()) return;
    const size_t copies = std::max<size_t>(1, (kMinimumPeriod + pass_ - 1) / pass_);
    values_.reserve(copies * values.size());
    for (size_t k = 0; k < copies; ++k) values_.insert(values_.end(), values.begin(), values.end());
}

void ReplayCycle::copy(unsigned char* out, size_t count) {
    while (count != 0 && !values_.empty()) {
        const size_t run = std::min(count, period() - position_);
        std::memcpy(out, bytes() + position_, run);
        out += run;
        count -= run;
        position_ += run;
        if (position_ == period()) position_ = 0;
    }
}

void ReplayCycle::seek(uint64_t position) {
    position_ = values_.empty() ? 0 : static_cast<size_t>(position % period());
}

} // namespace CGPX_Dummy_

} // namespace device
