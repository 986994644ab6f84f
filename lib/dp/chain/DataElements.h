#pragma once

#include <cstdint>

// The values that travel down the processing chain. Plain records passed by
// reference; a stage must not keep the reference after the call.
namespace dp {

struct TdcDataElement {
    uint64_t start_counter;
    uint32_t channel;
    uint64_t time_data;
    uint32_t time_tag;
};

struct DldDataElement {
    uint64_t start_counter;
    uint32_t channel;
    uint64_t sum;  // the time of the event
    uint32_t dif1; // x
    uint32_t dif2; // y
    uint32_t time_tag;
};

// Copies made field by field, for the stages that pass on a changed
// element: a copy of the whole record reads it in wider pieces than its
// maker wrote it, and such a read waits until those writes have reached
// the cache. The two-argument forms write straight into their target.
inline void copy_fields(const TdcDataElement& from, TdcDataElement& to) {
    to.start_counter = from.start_counter;
    to.channel = from.channel;
    to.time_data = from.time_data;
    to.time_tag = from.time_tag;
}

inline void copy_fields(const DldDataElement& from, DldDataElement& to) {
    to.start_counter = from.start_counter;
    to.channel = from.channel;
    to.sum = from.sum;
    to.dif1 = from.dif1;
    to.dif2 = from.dif2;
    to.time_tag = from.time_tag;
}

inline TdcDataElement fieldwise(const TdcDataElement& element) {
    TdcDataElement copy;
    copy_fields(element, copy);
    return copy;
}

inline DldDataElement fieldwise(const DldDataElement& element) {
    DldDataElement copy;
    copy_fields(element, copy);
    return copy;
}

// One word of a RAM block; the index runs from 0 to 2047 within the block.
struct RamDataElement {
    uint64_t index;
    uint32_t word;
};

// An event that adds a weight instead of one count.
struct WeightedDataElement {
    uint64_t sum;
    uint32_t dif1;
    uint32_t dif2;
    uint32_t weight;
};

// One word of the statistics block that follows a StatBegin sign.
struct StatValue {
    uint64_t index; // 0 to 63
    uint32_t value;
};

struct PixelFactor {
    uint32_t x;
    uint32_t y;
    double factor;
};

struct PixelValue {
    uint32_t x;
    uint32_t y;
    uint32_t value;
};

// What the end of a measurement carries down the chain; the sink stores the
// four values as the per-channel counts of the statistics block.
struct EndOfMeasureValues {
    uint32_t values[4];
};

} // namespace dp
