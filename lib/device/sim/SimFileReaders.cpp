#include "device/sim/SimFileReaders.h"

#include <utility>

namespace CGPX_Dummy_ {

namespace {

// Short files are repeated up to this many values, so that bulk copies stay
// long however small the file is.
constexpr size_t kMinimumCycle = 4096;

std::vector<uint32_t> repeated(std::vector<uint32_t> period) {
    if (period.empty() || period.size() >= kMinimumCycle) return period;
    const size_t copies = (kMinimumCycle + period.size() - 1) / period.size();
    std::vector<uint32_t> values;
    values.reserve(copies * period.size());
    for (size_t i = 0; i < copies; ++i) values.insert(values.end(), period.begin(), period.end());
    return values;
}

// Reads taken in pairs (high, low) and delivered low half first. The pairs
// run on across the end of the file, so an odd number of reads takes two
// passes over the file before the stream repeats.
std::vector<uint32_t> halves_in_delivery_order(std::vector<uint32_t> reads) {
    if (reads.size() % 2 != 0) {
        const size_t n = reads.size();
        reads.reserve(2 * n);
        for (size_t i = 0; i < n; ++i) reads.push_back(reads[i]);
    }
    for (size_t i = 0; i + 1 < reads.size(); i += 2) std::swap(reads[i], reads[i + 1]);
    return reads;
}

} // namespace

WordCycle::WordCycle(std::vector<uint32_t> values, const iEndOfStreamFinder& finder)
    : values_(repeated(std::move(values))) {
    for (size_t i = 0; i < values_.size(); ++i)
        if (finder.must_see(values_[i], i)) watched_.push_back(i);
}

FileReader32::FileReader32(std::vector<uint32_t> reads, const iEndOfStreamFinder& finder)
    : cycle_(std::move(reads), finder) {}

FileReader64::FileReader64(std::vector<uint32_t> reads, const iEndOfStreamFinder& finder)
    : cycle_(halves_in_delivery_order(std::move(reads)), finder) {}

void FileReader64::rewind() {
    // Between the two halves of a word: its high half is still to come.
    if (!has_held_ && cycle_.position() % 2 != 0) {
        has_held_ = true;
        held_high_ = cycle_.peek();
    }
    cycle_.rewind();
}

} // namespace CGPX_Dummy_
