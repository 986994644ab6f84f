/*
 * Hands debug histograms to the output as time weights, keeping them apart by fixed offsets on the
 * time axis. Statistics values are placed by logical channel, pair and edge counts by their index.
 */
#include "dp/zero/flow/LineTimeWeights.h"

#include <cstddef>
#include <vector>

namespace dp::zero {

namespace {

// Where each histogram starts on the time axis.
constexpr uint32_t kStatisticsWeightBase = 2000;
constexpr uint32_t kTdcPairWeightBase = 1600;
constexpr uint32_t kDldPairWeightBase = 600;
constexpr size_t kDldPairWeights = 256;

} // namespace

void put_statistics_time_weights(udps::iProcessorDataOutput& out, const ChannelMaps& maps, uint32_t subdevice,
                                 const StatisticsBlock::Values& values) {
    const uint64_t first = uint64_t{32} * subdevice;
    for (uint32_t k = 0; k < 16; ++k)
        out.put_time_weight(maps.logical_channel(first + k) + kStatisticsWeightBase, values[k]);
    // The second 16 lines read values 32 to 47, not 16 to 31. For subdevice 1 and k = 3,
    // values[35] goes to the logical channel of 32 + 16 + 3 = 51.
    for (uint32_t k = 0; k < 16; ++k)
        out.put_time_weight(maps.logical_channel(first + 16 + k) + kStatisticsWeightBase, values[32 + k]);
}

void put_pair_time_weights(udps::iProcessorDataOutput& out, PairHitAssembler& pairs, Path path) {
    const std::vector<uint32_t>& counts = pairs.pair_counts();
    if (path == Path::Tdc) {
        const std::vector<uint32_t>& edges = pairs.edge_counts();
        for (uint32_t k = 0; k < edges.size(); ++k) out.put_time_weight(k, edges[k]);
        for (uint32_t k = 0; k < counts.size(); ++k) out.put_time_weight(kTdcPairWeightBase + k, counts[k]);
    } else {
        for (uint32_t k = 0; k < kDldPairWeights && k < counts.size(); ++k)
            out.put_time_weight(kDldPairWeightBase + k, counts[k]);
    }
    // Must stay last: counts and edges are references into the assembler, not copies.
    pairs.clear_counts();
}

} // namespace dp::zero
