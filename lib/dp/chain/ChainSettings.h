#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceParams.h"
#include "device/FlimScanner.h"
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

    // The fields of the delay-line words the device delivers finished: their
    // widths, the wrap thresholds (low bits of the region-of-interest
    // offsets) and the centres (half of each field's range).
    struct PositionGeometry {
        uint32_t x_width = 0;
        uint32_t y_width = 0;
        uint32_t time_width = 0;
        int32_t x_threshold = 0;
        int32_t y_threshold = 0;
        int64_t time_threshold = 0;
        int32_t x_centre = 0;
        int32_t y_centre = 0;
    } geometry;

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

} // namespace dp
