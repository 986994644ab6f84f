#pragma once

#include <cstdint>

// The records in which the data processing hands events to the pipe list and
// the pipe list hands them to the pipes. Plain values, copied into the list's
// batches; a pipe must not keep a reference after the call. A producer fills
// every field and writes 0 where it has no value.
namespace udps {

// One decoded delay-line event.
struct DldEventRecord {
    uint32_t subdevice;
    uint32_t channel;
    uint64_t start_counter;
    uint64_t time_tag;
    uint32_t dif1; // x position
    uint32_t dif2; // y position
    int64_t sum;   // time of the event
    uint32_t master_rst_counter;
    uint32_t adc;
    uint16_t signal_bit;
};

// An event that adds a weight instead of one count.
struct WeightedEventRecord {
    uint32_t subdevice;
    uint32_t channel;
    uint64_t start_counter;
    uint64_t time_tag;
    uint32_t dif1;
    uint32_t dif2;
    int64_t sum;
    uint32_t weight;
};

// One TDC hit; clients receive exactly these fields as zk_tdc_event.
struct TdcEventRecord {
    uint32_t subdevice;
    uint32_t channel;
    uint64_t start_counter;
    uint64_t time_tag;
    uint64_t time_data;
    uint64_t master_rst_counter;
};

// Camera frame and blob list as the processing shares them with the pipes.
struct CameraFrame;
struct BlobBlock;

} // namespace udps
