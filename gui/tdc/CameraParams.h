// One complete set of camera settings as the program moves it between the
// panels, the settings store, parameter texts and the library's records.
#pragma once

#include "zkTDC1.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>

class QSettings;

// 8 rows of 8 cells, row-major; a cell is 1 when its pixel takes part in a
// smoother.
using PixelMask = std::array<std::uint8_t, 64>;

// Bits of CameraParams::change_mask, one per compared field.
enum CameraParamsChange : std::uint32_t {
    change_shutter_mode = 1u << 0,
    change_single_slope_us = 1u << 1,
    change_dual_slope_us = 1u << 2,
    change_triple_slope_us = 1u << 3,
    change_frame_count = 1u << 4,
    change_analog_gain = 1u << 5,
    change_digital_gain = 1u << 6,
    change_black_offset = 1u << 7,
    change_black_cal_offset = 1u << 8,
    change_white_pixel_min = 1u << 9,
    change_smoother_shift1 = 1u << 10,
    change_smoother_pixel_mask1 = 1u << 11,
    change_smoother_shift2 = 1u << 12,
    change_smoother_pixel_mask2 = 1u << 13,
    change_blob_algo_name = 1u << 14,
    change_unbinning = 1u << 15,
    change_dif_min_top = 1u << 16,
    change_dif_min_bottom = 1u << 17,
    change_z_scale_factor = 1u << 18,
};

// A change of nothing but these is applied through the library's exposure
// call alone.
constexpr std::uint32_t exposure_only_changes = change_single_slope_us | change_frame_count;

// Number of shutter modes; their names are shutter_mode_name(0..5).
constexpr int shutter_mode_count = 6;

struct CameraParams {
    bool valid = false;
    std::string error_text; // a failed read-back from the device; never stored, compared or sent
    std::int32_t shutter_mode = 0;
    std::uint32_t single_slope_us = 0;
    std::uint32_t dual_slope_us = 0;
    std::uint32_t triple_slope_us = 0;
    std::uint32_t frame_count = 0;
    std::uint32_t analog_gain = 0;
    double digital_gain = 0.0;
    std::uint32_t black_offset = 0;
    std::int32_t black_cal_offset = 0;
    std::uint8_t white_pixel_min = 0;
    std::uint32_t smoother_shift1 = 0;
    PixelMask smoother_pixel_mask1{};
    std::uint32_t smoother_shift2 = 0;
    PixelMask smoother_pixel_mask2{};
    std::string blob_algo_name; // UTF-8
    std::uint32_t unbinning = 1;
    std::uint32_t dif_min_top = 0;
    std::uint32_t dif_min_bottom = 0;
    double z_scale_factor = 0.0;

    // Not valid, every number 0 except unbinning 1, masks cleared; the two
    // strings stay as they are.
    void reset();
    bool is_storable() const;

    // Leaves the record untouched when prefix + "unbinning" is not stored.
    void load(QSettings& store, const QString& prefix);
    void save(QSettings& store, const QString& prefix) const;

    std::uint32_t change_mask(const CameraParams& other) const;
    bool same_as(const CameraParams& other) const { return change_mask(other) == 0; }
};

// "FULLY_EXTERNAL" ... "IMMEDIATE_START_EXTERNAL_FINISH"; empty outside 0..5.
QString shutter_mode_name(int mode);

// Updates the fields whose keys the text names. Returns 0, or non-zero with
// "general syntax error in line L, pos P" or "malformed value for KEY" in
// error_text; after a bad value the fields converted before it are already
// set, so a caller discards the record on failure.
int parse_camera_params_text(const QString& text, CameraParams& record, QString& error_text);

// "1" sets a cell, any other character leaves it 0, "|" starts the next
// row; what lies beyond row or column 7 is ignored.
void parse_pixel_mask_text(const QString& text, PixelMask& mask);
// The stored form: 8 rows of 8 "0"/"1" each closed by "|".
QString pixel_mask_text(const PixelMask& mask);
// Smoothing off: only the centre of the 5x5 area, row 2 column 2.
void set_identity_smoother_mask(PixelMask& mask);

// Throws the int -1 when the shutter mode lies outside 0..5.
zk_CmosSmootherParameters to_cmos_smoother_parameters(const CameraParams& record);
zk_BlobParameters to_blob_parameters(const CameraParams& record);

// The way back, for a record read from the device: every field but the
// shutter mode, which the reader checks itself.
void copy_from_cmos_smoother_parameters(const zk_CmosSmootherParameters& cmos, CameraParams& record);
void copy_from_blob_parameters(const zk_BlobParameters& blob, CameraParams& record);
