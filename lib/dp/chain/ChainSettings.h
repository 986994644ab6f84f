#pragma once

#include <cstdint>
#include <string>

#include "dp/PositionGeometry.h"
#include "dp/ProcessingSettings.h"
#include "dp/StreamTiming.h"
#include "dp/stages/PointTransformations.h"
#include "vocabulary/words/FlimScanSettings.h"
#include "zkTDC1.h"

namespace dp {

// Everything the chain of data processing one is built from, taken when the
// chain is built; settings changed later do not reach a chain that exists.
struct ChainSettings {
    int device_type = vocabulary::kDevTypeTDC;
    // The layout of the device's words: a time-data field means raw TDC hits,
    // none means finished delay-line positions.
    zk_tdc_format format{};
    StreamTiming timing;
    int histogram_time_modulo = 0; // histograms:time_modulo
    bool reference_measurement = false;
    uint64_t chrono_depth = 0; // 0 unless the reference measurement is on
    int rd_format = 0;
    int burst_value = 0;
    int burst_shift = 0;
    int burst_max_period = 500;

    // DLD:TimeDif1Min ... DLD:SumDifMax.
    vocabulary::DldWindow window;
    // Where positions land.
    PositionPlacement positions;

    dp::one::PointTransformationSettings transformation;

    using PositionGeometry = dp::PositionGeometry;
    PositionGeometry geometry;

    bool data_flow_off = false;
    vocabulary::FlimScanSettings flim;
    int multi_hit_depth = 0; // DLD:MultiHitDepth, at most 5

    ProcessingSettings::Bulk bulk;
};

// The chain's settings from the processings' settings and the FLIM
// scanner's, taken when the chain is built.
ChainSettings chain_settings_of(const ProcessingSettings& settings, const vocabulary::FlimScanSettings& flim);

} // namespace dp
