#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dp/iProcessingLoop.h"
#include "dp/loops/BlockReader.h"
#include "dp/loops/MeasurementCycle.h"
#include "dp/loops/RawBulkDump.h"
#include "dp/loops/UnitSigns.h"

namespace dp {

class iLoopHost;

// The processing loop of Counter1 devices: each data word is one time unit
// and carries a 4-bit count per channel; every count becomes that many TDC
// events whose time data holds the time unit and, in its lowest bits, the
// channel.
class Counter1Loop final : public iProcessingLoop {
public:
    static constexpr size_t kBlockBytes = 256;

    // Counter1:Protocol 0 selects the 32-bit protocol (eight channels per
    // word), any other value the 16-bit one (four channels and a time step).
    explicit Counter1Loop(iLoopHost& host);

    void run() override;

    // The read loop's steps: a block of whole 64-bit units, and a start
    // that ends where the processing stands.
    void block(BlockReader& reader);
    void end_start(BlockReader& reader);

private:
    // Decodes the unit at byte `offset` of `block`; false when the start is
    // over there and the block must end.
    bool unit(unsigned char* block, size_t offset);
    // Where the stream goes on after the unit at `offset`: after the whole
    // word it belongs to.
    size_t word_end(size_t offset) const;
    void sign(uint32_t code);
    // At a measurement's start: the statistics count (word 0) from 0, so
    // that it is the measurement's own, not the sum since the client's start.
    void clear_count();
    void counts(uint32_t nibbles, int channels, uint64_t time_base);
    // `at_stop`: the start ends where the processing stands.
    void end_measure(bool at_stop = false);

    iLoopHost& host_;
    bool wide_;
    bool sixteen_bit_protocol_;

    BlockReader reader_;
    std::optional<RawBulkDump> dump_;
    UnitSigns signs_;
    MeasurementCycle cycle_;
    uint64_t time_index_ = 0;
    // Counts not yet in the statistics block: those since the last end or
    // start sign. Added to the block's word 0 at the end of a measurement.
    uint32_t total_ = 0;
};

} // namespace dp
