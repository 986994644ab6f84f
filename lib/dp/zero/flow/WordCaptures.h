#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "udps/EventRecords.h"
#include "vocabulary/words/StreamSigns.h"

namespace dp::zero {

// The words that some signs announce and that are no data words: the
// statistics block after StatBegin, the RAM block after RamBegin and the
// pulse ID after a line end.

// The 64 values of the statistics block. They stay until the next block
// overwrites them.
class StatisticsBlock {
public:
    static constexpr size_t kValues = vocabulary::stream_sign::kStatisticsValues;
    using Values = std::array<uint32_t, kValues>;

    void begin() {
        active_ = true;
        count_ = 0;
    }
    bool active() const { return active_; }
    // Keeps the value while the block has room; false, and the capture is
    // over, for the word after the last value.
    bool take(uint32_t value) {
        if (count_ < kValues) {
            values_[count_++] = value;
            return true;
        }
        active_ = false;
        return false;
    }
    const Values& values() const { return values_; }

private:
    bool active_ = false;
    size_t count_ = 0;
    Values values_{};
};

// The 2048 cells of the RAM block, 256 to a row, each handed on as a
// weighted event.
class RamBlock {
public:
    static constexpr uint32_t kCells = vocabulary::stream_sign::kRamCells;

    void begin() {
        active_ = true;
        count_ = 0;
    }
    bool active() const { return active_; }
    // The next cell while the block has one; false, and the capture is over,
    // for the word after the last cell.
    bool next(uint32_t& cell) {
        if (count_ < kCells) {
            cell = count_++;
            return true;
        }
        active_ = false;
        return false;
    }

    // Columns from the pixel offset (the delay line's dif1 minimum as
    // binned, plus 128), rows from 128.
    static udps::WeightedEventRecord event(uint32_t cell, uint32_t weight, int32_t pixel_offset) {
        udps::WeightedEventRecord e{};
        e.time_tag = 0;
        e.dif1 = cell % 256 - static_cast<uint32_t>(pixel_offset);
        e.dif2 = cell / 256 + 128;
        e.sum = 0;
        e.weight = weight;
        return e;
    }

private:
    bool active_ = false;
    uint32_t count_ = 0;
};

// The three words after a line end that carry the pulse ID: one skipped,
// then its low and its high half.
class PulseIdWords {
public:
    void expect() { words_ = 3; }
    bool pending() const { return words_ > 0; }
    void take(uint64_t word) {
        const uint64_t low = word & 0xFFFFFFFFu;
        if (words_ == 2) id_ = low;
        if (words_ == 1) id_ |= low << 32;
        --words_;
    }
    uint64_t id() const { return id_; }

private:
    int words_ = 0;
    uint64_t id_ = 0;
};

} // namespace dp::zero
