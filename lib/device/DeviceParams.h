#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceKeys.h"
#include "device/gpx/GpxRegisterImage.h"
#include "vocabulary/words/ChannelRoles.h"
#include "vocabulary/words/DelayLineRecords.h"
#include "vocabulary/words/DetectorKinds.h"
#include "vocabulary/words/FlimTriggerModes.h"
#include "vocabulary/words/TimeBase.h"
#include "zkTDC1.h"

namespace device {

// The parameter records of the device object: what the configuration reader
// fills once at construction, and what the stream format, the GPX bring-up,
// the measurement start and the data processing work with afterwards.

// ------------------------------------------------------------------- codes

// Configured camera sensor (CMOS:CmosType).
constexpr int kCmosTypeNone = 0;
constexpr int kCmosTypeVITA1300 = 1;
constexpr int kCmosTypeIMX174 = 2;
constexpr int kCmosTypeIMX426 = 3;
constexpr int kCmosTypeIMX421 = 4;

// Edge bits of the FLIM trigger word (set = rising edge).
constexpr uint16_t kFlimFrameEdgeBit = 0x10;
constexpr uint16_t kFlimLineEdgeBit = 0x20;
constexpr uint16_t kFlimPixelEdgeBit = 0x40;

// Bits of the TDC flags word (mirrored into FPGA register 30).
constexpr uint16_t kTdcFlagKeepOpen = 0x01;
constexpr uint16_t kTdcFlagGpxReset = 0x02;
constexpr uint16_t kTdcFlagInternalStart = 0x08;
constexpr uint16_t kTdcFlagChronoStack = 0x10;
constexpr uint16_t kTdcFlagDataFlowOff = 0x20;

// ---------------------------------------------------------------- TDC side

// The eight read/write timing words of the GPX interface, in register order.
struct GpxTimingWords {
    uint16_t rdn1_start = 0;
    uint16_t rdn1_stop = 0;
    uint16_t rdn2_start = 0;
    uint16_t rdn2_stop = 0;
    uint16_t wrn1_start = 0;
    uint16_t wrn1_stop = 0;
    uint16_t wrn2_start = 0;
    uint16_t wrn2_stop = 0;
};

// Simulated start generator (FPGA registers 50 to 55).
struct SimStartParams {
    int start_count = device::keys::kSimulStartCount.fallback;
    int start_period = device::keys::kSimulStartPeriod.fallback;
    int start_delay = device::keys::kSimulStartDelay.fallback;
    int train_count = device::keys::kSimulTrainCount.fallback;
    int train_period = device::keys::kSimulTrainPeriod.fallback;
    int start_mask = device::keys::kSimulStartMask.fallback;
};

// Masks 2^length - 1 of the eight fields of one stream format.
template <class T>
struct FormatFieldMasks {
    T channel = 0;
    T time_data = 0;
    T time_tag = 0;
    T start_counter = 0;
    T sign_counter = 0;
    T dif1 = 0;
    T dif2 = 0;
    T sum = 0;
};

struct StreamFormatMasks {
    FormatFieldMasks<uint64_t> m64;
    FormatFieldMasks<uint32_t> m32;
};

// TDC timing configuration. The base holds what the GPX register images are
// built from (GPX mode code, chip count, edges, RefClkDiv, HSDiv, MSet,
// StartOff1, R_Adj, the images themselves).
struct TdcParams : GpxRegisterImageParams {
    TdcParams() {
        gpx_mode = kGpxModeR;
        hs_div = 180;
        ref_clk_div = 7;
    }

    // Channels and corrections.
    int channel_count = 16;             // at least 16
    std::vector<int> channel_shifts;    // one per channel
    std::vector<uint8_t> channel_masks; // one byte per GPX chip (TDC:chmask)
    int common_shift = 0;
    int subdevice_mask = 0;
    unsigned subdev_to_channel_stride = 0;
    int time_bin_corr = 0; // TDC:TimeBinCorr

    // Quiet-mode words; the GPX bring-up truncates them to 16 bits.
    int m_ch_mask = 0;
    int alu_timeout = -1;
    int rst_timeout = -1;

    // Start and timing.
    uint16_t mode_offset = 0; // bit 1 ext trigger, bit 2 start sync
    int start_divider = 0;
    bool ext_gpx_start = false;
    bool extended_time_range = false;
    int start_timer = 0;
    int start_stop_rule = 0;
    int configured_start_period = 0; // TDC:StartPeriod with TDC:StartCounter, else 0
    int modulo = 0;
    int separation_number = 0;
    uint16_t separation_timer = 0;
    uint64_t time_base = vocabulary::kStartCounterUnit; // HSDiv * 55296 / 2^RefClkDiv, x3 in R, x2 in G
    uint16_t tdc_flags = kTdcFlagChronoStack;
    int readout_mode = 0; // last mode handed to iGpx::set_mode
    GpxTimingWords rw_timing;
    SimStartParams sim_start;

    // Start-period arithmetic results.
    int auto_start_period = 0;
    int auto_modulo = 0;
    unsigned current_start_period = 0;
    unsigned current_modulo = 0;

    // Signs and word layout.
    bool new_signs = false;
    int end_sign = -1; // -16 with new signs
    int time_tag = 0;
    int n_bytes = 4;   // word size in bytes; 8 with a time tag
    int rd_format = 0; // TDC:RD_Format

    // Reference measurement, chrono stack, burst.
    bool ref_measure = false;
    std::array<int32_t, vocabulary::kReferenceChannelCount> ref_channels{};
    bool chrono_stack = false;
    int chrono_depth = 0;
    bool data_flow_off = false;
    int burst_value = 0;
    int burst_shift = 0;
    int burst_max_period = 0;
    int soft_time_binning_exp = 0; // log2 of TDC:SoftTimeBinning

    // Edge offsets of delay-line hits with the edge bit set (time over
    // threshold): per channel and in common. No configuration key sets
    // them; off unless a caller switches them on.
    bool edge_offsets_on = false;
    std::vector<int32_t> edge_offsets;
    int32_t common_edge_offset = 0;

    // Stream formats: as the FPGA delivers the words, and as clients get them.
    uint8_t input_data_width = 0;
    zk_tdc_format input_format{};
    zk_tdc_format output_format{};
    StreamFormatMasks input_masks;
    StreamFormatMasks output_masks;
    int channel_index_pos = 0;
};

// ---------------------------------------------------------------- DLD side

// Block of the ROI offset on one axis: start and end of the 2^shift block
// holding the offset, and the offset within it.
template <class T>
struct RoiBlockAxis {
    T start = 0;
    T end = 0;
    T offset = 0;
};

struct DldParams {
    std::array<vocabulary::DldWindow, vocabulary::kDldWindowCount> windows{};

    int sd_format = 0;                          // DLD:SD_Format
    int multi_hit_depth = 0;                    // at most 5
    int q_mask = device::keys::kQMask.fallback; // quadrants in use
    int shift_x = 0;
    int shift_y = 0;
    int offset_x = 0; // -(TimeDif1Min * stretch x)
    int offset_y = 0; // -(TimeDif2Min * stretch y)
    bool x4_dld = false;
    bool rawdata_falling_edge_workaround = false;
    uint64_t rawdata_startctr_tolerance = 0;

    vocabulary::DldTransformParams transform;
    vocabulary::DldGeometry geometry;

    // Geometry of the raw coordinates.
    zk_dld_hardware_size_t hardware_size{};
    zk3du_t binning{}; // as shifts after construction
    zk_dld_roi_t roi{};
    int hardware_modulo = 0;

    // SD word layout: field widths (x lowest, y above, t above both), masks
    // in place, extents (half the range of a field) and the ROI check switch.
    uint32_t field_shift_x = 0;
    uint32_t field_shift_y = 0;
    uint64_t field_shift_t = 0;
    uint32_t field_mask_x = 0;
    uint32_t field_mask_y = 0;
    uint32_t field_mask_t = 0;
    uint32_t extent_x = 0;
    uint32_t extent_y = 0;
    uint64_t extent_t = 0;
    bool roi_check = false;

    RoiBlockAxis<uint32_t> roi_block_x;
    RoiBlockAxis<uint32_t> roi_block_y;
    RoiBlockAxis<uint64_t> roi_block_t;

    // DLD line end carried by each TDC channel (kChannelRole*).
    std::array<int32_t, vocabulary::kChannelRoleCount> channel_roles{};
};

// -------------------------------------------------------------- device side

struct DevParams {
    int device_type = vocabulary::kDevTypeTDC;
    int cmos_type = kCmosTypeNone;
    int dev_count = 0;

    // Camera property bits of capability register 2.
    bool cam_reg2_bit16 = false;
    bool cam_reg2_bit17 = false;
    bool cam_reg2_bit18 = false;
    bool cam_reg2_bit19 = false;

    int counter1_protocol = 0;

    int histo_time_modulo = 0;
    int histo_time_offset = 0;

    int dca_max_delay = 0;
    int dca_single_delay = 0;

    // FLIM scanner.
    int flim_configured_pixel_trigger_mode = vocabulary::kPixelTriggerOldStyleInternal;
    int flim_pixel_trigger_mode = vocabulary::kPixelTriggerOldStyleInternal;
    uint16_t flim_trigger_word = 0;
    uint16_t flim_correction_word = 0;
    bool flim_xy_swap = false;
    bool flim_both_way_scan = false;
    uint16_t flim_p1 = 0;
    uint16_t flim_pixels_per_line = 0;
    uint16_t flim_line_count = 0;
    int flim_p4 = 0;
    uint32_t flim_weight = 0;
    int flim_last_pixel_index = 0;
    std::vector<int32_t> flim_pixel_work_table;
    std::vector<double> flim_line_correction_table;

    // Pulse id in the stream.
    uint8_t pulse_id_to_stream = 0;
    int pulse_id_latency = 0;
};

// ------------------------------------------------------------------ settings

// One potentiometer on the I2C bus.
struct ResistorEntry {
    int kind = 0; // 0 DS3902, 1 DS1805
    int address = 0;
    int value0 = 0;
    int value1 = 0;
};

struct I2cSettings {
    bool present = false; // I2C:I2C
    uint16_t clock_divider = 95;
    bool divider_module_present = false;
    int divider_module_address = 128;
    int divider_factor = 16;
    bool start_stop_rule_module_present = false;
    int start_stop_rule_module_address = 128;
    unsigned resistor_count = 0;
    std::vector<ResistorEntry> resistors;
};

// Settings of the device object that are not part of the parameter records.
struct DeviceSettings {
    int debug_level = 0;
    bool simulation = false;
    std::string fpga_init_text; // TDC:firmware, or the simulation data file
    std::string bulk_file_name;
    std::string device_serial; // device:sn
    int dev_class = 1;
    uint16_t iterations = 0;
    bool keep_open = false;
    bool save_bulk = false;
    I2cSettings i2c;
};

} // namespace device
