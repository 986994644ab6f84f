#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dp/PositionGeometry.h"
#include "dp/StreamTiming.h"
#include "dp/loops/DldEventPlacement.h"
#include "vocabulary/words/ChannelRoles.h"
#include "vocabulary/words/DelayLineRecords.h"
#include "vocabulary/words/DetectorKinds.h"
#include "zkTDC1.h"

namespace device {
struct DeviceSettings;
struct DevParams;
struct DldParams;
struct TdcParams;
} // namespace device

namespace dp {

// Where a delay-line position lands besides the transformation, from the
// DLD block: the binning shifts, the pre-offset (minus the window minimum
// times the stretch) plus DLD:ShiftX (and Y) as added to the raw differences
// of assembled hits, and as added, each binned, to the positions of data
// words; the shift alone, binned, which the second layer of an 8SDLD and the
// radial cut of data words take; and the column offset of RAM pixels. Every
// processing places its positions by these values, worked out in one place
// (processing_settings).
struct PositionPlacement {
    unsigned x_binning = 0;
    unsigned y_binning = 0;
    int64_t x_raw_offset = 0;
    int64_t y_raw_offset = 0;
    int64_t x_word_offset = 0;
    int64_t y_word_offset = 0;
    int32_t x_shift_offset = 0;
    int32_t y_shift_offset = 0;
    // The pre-offset alone, binned: where an 8SDLD's data words meet the
    // correction grid.
    int32_t x_pre_offset = 0;
    int32_t y_pre_offset = 0;
    // The column offset of a 1DDLD's RAM pixels.
    int32_t ram_pixel_offset = 128;
};

// What the processings take of the delay line: windows, line ends, the
// transformation's values and where positions land.
struct DelayLineSettings {
    std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> windows{};
    // DLD line end carried by each TDC channel (kChannelRole*).
    std::array<int32_t, vocabulary::kChannelRoleCount> channel_roles{};
    uint64_t rawdata_startctr_tolerance = 0;
    vocabulary::DldTransformParams transform;
    vocabulary::DldGeometry geometry;
    // Hardware binning as shifts, as configured.
    zk3du_t binning{};
    PositionPlacement positions;
    // The time shift and folding of sums, and the shifts the older loops add
    // after the transformation.
    DldEventPlacement events;
    // The position fields of the words the device delivers finished.
    PositionGeometry words;
};

// The detector kind and the layout of the words it delivers and clients get,
// which every processing and its per-word forms read as they are.
struct StreamLayout {
    int device_type = vocabulary::kDevTypeTDC;
    zk_tdc_format input{};
    zk_tdc_format output{};
    bool new_signs = false;
    int time_tag_mode = 0; // TDC:TimeTag
    int rd_format = 0;     // TDC:RD_Format
    int sd_format = 0;     // DLD:SD_Format
    StreamTiming timing;
};

// Everything the processings take of the device's settings, copied once per
// measurement start (and when a processing is set up) so that no processing
// reads the device's records while it runs; every derived value is worked
// out here, once.
struct ProcessingSettings : StreamLayout {
    int multi_hit_depth = 0;       // DLD:MultiHitDepth, at most 5
    int histogram_time_modulo = 0; // histograms:time_modulo

    // Subdevices: the mask of those expected (TDC:SubDeviceMask) and where a
    // subdevice's channels start.
    int subdevice_mask = 0;
    int channel_index_pos = 0;
    uint32_t channel_stride = 0;

    // Reference measurement and chrono stack.
    bool reference_measurement = false;
    bool chrono_stack = false;
    int chrono_depth = 0;
    std::array<int32_t, vocabulary::kReferenceChannelCount> chrono_references{};

    // Burst averaging (TDC:BurstValue, BurstShift, BurstMaxPeriod).
    int burst_value = 0;
    int burst_shift = 0;
    int burst_max_period = 0;

    // Added to the time of a delay-line hit whose edge bit is set, per
    // channel and in common.
    bool edge_offsets_on = false;
    std::vector<int32_t> edge_offsets;
    int32_t common_edge_offset = 0;

    bool data_flow_off = false;
    uint8_t pulse_id_to_stream = 0;
    int pulse_id_latency = -1;
    int dca_single_delay = 0;
    int dca_max_delay = 0;

    DelayLineSettings dld;

    // control:DebugLevel, control:SaveBulk, control:Simulation and
    // TDC:BulkDataFile.
    struct Bulk {
        int debug_level = 0;
        bool save_bulk = false;
        bool simulation = false;
        std::string file_name = "bulk.txt";
    } bulk;
};

// The delay line's part of them.
DelayLineSettings delay_line_settings(const device::DldParams& dld, const device::DevParams& dev);

// The processings' settings from the device's records, taken under the
// device lock.
ProcessingSettings processing_settings(const device::TdcParams& tdc, const device::DldParams& dld,
                                       const device::DevParams& dev, const device::DeviceSettings& settings);

} // namespace dp
