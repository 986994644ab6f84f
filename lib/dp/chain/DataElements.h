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
// the cache.
inline TdcDataElement fieldwise(const TdcDataElement& element) {
    TdcDataElement copy;
    copy.start_counter = element.start_counter;
    copy.channel = element.channel;
    copy.time_data = element.time_data;
    copy.time_tag = element.time_tag;
    return copy;
}

inline DldDataElement fieldwise(const DldDataElement& element) {
    DldDataElement copy;
    copy.start_counter = element.start_counter;
    copy.channel = element.channel;
    copy.sum = element.sum;
    copy.dif1 = element.dif1;
    copy.dif2 = element.dif2;
    copy.time_tag = element.time_tag;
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
