#include "dp/zero/flim/FlimScan.h"

#include <utility>

#include "udps/iProcessorDataOutput.h"

namespace dp {

FlimScan::FlimScan(iProcessorDataOutput& output, FlimCounters& counters, iFlimMarkerSink& markers)
    : output_(output), counters_(counters), markers_(markers) {}

void FlimScan::start(FlimScanSettings settings) { settings_ = std::move(settings); }

void FlimScan::pixel_begin(bool) {}

void FlimScan::line_end(bool) {}

void FlimScan::frame_begin() {}

void FlimScan::pixel_timer_overflow() {}

void FlimScan::duration_word(uint32_t) {}

LineCorrectionTable FlimScan::line_correction_table() const { return {}; }

FlimPosition FlimScan::position_of(uint32_t pixel, uint32_t line) const { return {pixel, line}; }

} // namespace dp
