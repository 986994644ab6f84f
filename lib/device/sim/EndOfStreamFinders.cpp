#include "device/sim/EndOfStreamFinders.h"

namespace CGPX_Dummy_ {

namespace {

bool watched_sign(uint32_t value) {
    return value >= sign32::kEndOfMeasure && ProcessingMirror<uint32_t>::watched_code(value & 0xF);
}

} // namespace

bool EndOfStreamFinder32::must_see(uint32_t value, size_t) const { return watched_sign(value); }

std::vector<uint32_t> EndOfStreamFinder32::close(uint32_t) {
    const std::vector<uint32_t> words = mirror_.closing();
    for (uint32_t w : words) accept(w);
    return words;
}

bool EndOfStreamFinder64::must_see(uint32_t value, size_t position) const {
    // The low half of a word that may be a sign the finder acts on; its high
    // half is then wanted anyway.
    return position % 2 == 0 && watched_sign(value);
}

std::vector<uint32_t> EndOfStreamFinder64::close(uint32_t high_half) {
    std::vector<uint32_t> values;
    if (high_due_) {
        values.push_back(high_half);
        accept(high_half);
    }
    for (uint64_t w : mirror_.closing()) {
        for (uint32_t half : {static_cast<uint32_t>(w), static_cast<uint32_t>(w >> 32)}) {
            values.push_back(half);
            accept(half);
        }
    }
    return values;
}

} // namespace CGPX_Dummy_
