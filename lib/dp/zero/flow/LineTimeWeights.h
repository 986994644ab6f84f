#pragma once

#include <cstdint>

#include "dp/channels/ChannelMaps.h"
#include "dp/hits/PairHitAssembler.h"
#include "dp/zero/StreamWords.h"
#include "dp/zero/flow/WordCaptures.h"
#include "udps/iProcessorDataOutput.h"

namespace dp::zero {

// The debug histograms of one-dimensional delay lines, handed over as time
// weights.

// At a subdevice's end: its statistics values of the line channels, at the
// lines' logical numbers.
void put_statistics_time_weights(udps::iProcessorDataOutput& out, const ChannelMaps& maps, uint32_t subdevice,
                                 const StatisticsBlock::Values& values);

// At the measurement's end: the pair assembler's counts (with the edge
// counts on the TDC path), which then start again.
void put_pair_time_weights(udps::iProcessorDataOutput& out, PairHitAssembler& pairs, Path path);

} // namespace dp::zero
