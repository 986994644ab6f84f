#pragma once

#include <cstdint>

#include "ClientRecorder.h"
#include "ProcessingSetups.h"

namespace start_slices {

// Data words that a file of the kind "between" holds outside its
// measurements (before the first StartMeasure, between an end and the next
// StartMeasure) carry a mark that the words inside never carry, so that an
// event made of such a word is known when it reaches the client.
namespace marks {

// Raw hits and TDC words: bit 27 of the time (regular times stay far below).
constexpr uint32_t kHitTime = 1u << 27;
// Delay-line words: bit 31, the top bit of the 12-bit time sum (sums of 2048
// and more), in 64-bit words too (whose upper half the words inside keep
// at 0: the processing may take the sum from either half).
constexpr uint64_t kPosition = 1ull << 31;

// Whether the set-up's words can carry the mark (Counter1 words cannot:
// their events' times count words since the measurement's start).
inline bool markable(const ProcessingSetup& setup) { return setup.data != DataKind::Counts; }

// Whether an event the client received was made of a marked word.
inline bool marked(const ClientRecorder::Note& n, const ProcessingSetup& setup) {
    if (n.kind == ClientRecorder::Kind::TdcEvent) return (n.event.time & kHitTime) != 0;
    if (n.kind != ClientRecorder::Kind::DldEvent) return false;
    if (setup.data == DataKind::Positions) return n.event.time >= 2048;
    // A raw-hit event's sum adds its hits' times.
    return n.event.time >= kHitTime;
}

} // namespace marks
} // namespace start_slices
