#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dp/hits/QuadResult.h"
#include "vocabulary/words/DelayLineRecords.h"
#include "vocabulary/shared/TotCorrectionTable.h"

namespace dp {


// Pairs the two ends of one-dimensional delay lines: channels 2k and 2k + 1
// read the two ends of line k. When the front end reports time over
// threshold (a six-bit channel field), every pulse comes as two edges on one
// channel, which are first joined into one corrected time.
//
// add() runs per hit on the processing thread: it takes no lock and
// allocates nothing; all buffers are made here.
class PairHitAssembler {
public:
    static constexpr std::size_t kChannels = 1024;
    static constexpr std::size_t kEdgeCounts = 2048;
    static constexpr std::size_t kPairCounts = 512;

    // `table` and `result` must outlive the assembler.
    PairHitAssembler(unsigned channel_field_width, const vocabulary::TotCorrectionTable& table,
                     const vocabulary::DldWindow& window, QuadResult& result);

    bool time_over_threshold() const { return tot_; }

    // The edge (bit 5 of the channel field) of the next hit, with time over
    // threshold.
    void set_edge(unsigned edge) { edge_ = edge != 0 ? 1u : 0u; }

    // One hit; true when it completed a line's pair into the result (t,
    // dif1 and dif2). A channel beyond the 1024 is dropped.
    bool add(uint32_t channel, uint64_t time, uint64_t tag);

    // Edges per channel (time over threshold: edge 0 at the channel, edge 1
    // at 512 + channel, either at 1024 + channel) and
    // accepted pairs per line, counted since construction or the last clear.
    const std::vector<uint32_t>& edge_counts() const { return edge_counts_; }
    const std::vector<uint32_t>& pair_counts() const { return pair_counts_; }
    void clear_counts();

private:
    static constexpr uint32_t kComplete = 3;

    void add_plain(uint32_t ch, uint64_t time, uint64_t tag);
    void add_edge(uint32_t ch, uint64_t time, uint64_t tag);
    bool test_pair(uint32_t ch, uint64_t tag);

    const bool tot_;
    const vocabulary::TotCorrectionTable& table_;
    const vocabulary::DldWindow window_;
    QuadResult& result_;
    uint32_t edge_ = 0;

    std::vector<uint64_t> time_;
    std::vector<uint64_t> tag_;
    std::vector<uint32_t> state_; // bit 0 and bit 1: that edge is in; 3: complete
    std::vector<uint32_t> edge_counts_;
    std::vector<uint32_t> pair_counts_;
};

} // namespace dp
