#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceParams.h"
#include "device/FlimScanner.h"
#include "dp/PositionGeometry.h"
#include "dp/StreamTiming.h"
#include "dp/stages/PointTransformations.h"
#include "zkTDC1.h"

namespace dp {

// Everything the chain of data processing one is built from, copied from the
// device when the chain is built; settings changed later do not reach a chain
// that exists.
struct ChainSettings {
    int device_type = kDevTypeTDC;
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
    DldWindow window;
    int shift_x = 0; // DLD:ShiftX
    int shift_y = 0; // DLD:ShiftY
    uint32_t binning_shift_x = 0;
    uint32_t binning_shift_y = 0;
    // Minus the window minimum times the stretch, truncated.
    int32_t pre_offset_x = 0;
    int32_t pre_offset_y = 0;

    dp::one::PointTransformationSettings transformation;

    using PositionGeometry = dp::PositionGeometry;
    PositionGeometry geometry;

    bool data_flow_off = false;
    FlimScanSettings flim;
    int multi_hit_depth = 0; // DLD:MultiHitDepth, at most 5

    // control:DebugLevel, control:SaveBulk, control:Simulation and
    // TDC:BulkDataFile.
    struct Bulk {
        int debug_level = 0;
        bool save_bulk = false;
        bool simulation = false;
        std::string file_name = "bulk.txt";
    } bulk;
};

// The chain's settings from the device's records, taken under the device
// lock when the chain is built, and the FLIM scanner's settings.
ChainSettings chain_settings_of(const TdcParams& tdc, const DldParams& dld, const DevParams& dev,
                                const DeviceSettings& settings, const FlimScanSettings& flim);

} // namespace dp
