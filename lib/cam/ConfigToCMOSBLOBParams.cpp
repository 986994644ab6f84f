/*
 * Fills two caller-owned parameter records from the configuration, with a default for each key
 * that is absent. Most values are copied as read; the shutter code is translated to an index, and
 * the smoother masks are spread from integer bits into 8x8 arrays. Nothing is kept between calls,
 * and the two public functions can run in either order.
 */
#include "cam/ConfigToCMOSBLOBParams.h"

#include <cstdint>

#include "cam/CameraKeys.h"
#include "core/errors.h"
#include "cam/ConvolutionMask.h"
#include "config/IConfiguration.h"

namespace cam {

namespace {

// The record holds the index of the sensor's shutter code.
int32_t shutter_index(int code) {
    // The indices do not follow numeric order: code 9 gives 2, while code 2 gives 3.
    switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 9: return 2;
    case 2: return 3;
    case 10: return 4;
    case 3: return 5;
    default: throw error::Parameter("ConfigToCMOSBLOBParams[112]: Unknown parameter");
    }
}

// Bit 8r + c of the value becomes element [r][c], 0 or 1.
void unpack_mask(int64_t value, uint8_t (&mask)[8][8]) {
    // Unsigned, so that bit 63 shifts down without sign extension. A value of 0x400 has bit 10
    // set, which lands in mask[1][2].
    const auto bits = static_cast<uint64_t>(value);
    for (unsigned i = 0; i < 64; ++i) mask[i / 8][i % 8] = static_cast<uint8_t>((bits >> i) & 1u);
}

} // namespace

void config_to_cmos_params(const IConfiguration& configuration, zk_CmosSmootherParameters& params) {
    // Read first, so an unknown code throws before any field of the record has changed.
    params.shutter_mode = shutter_index(configuration.get_int(cam::keys::kShutterMode, 0));
    params.single_slope_us = configuration.get_int(cam::keys::kSingleSlopeUs, 1000);
    params.dual_slope_us = configuration.get_int(cam::keys::kDualSlopeUs, 0);
    params.triple_slope_us = configuration.get_int(cam::keys::kTripleSlopeUs, 0);
    params.frame_count = configuration.get_int(cam::keys::kFrameCount, 1);
    params.analog_gain = configuration.get_int(cam::keys::kAnalogGain, 1);
    params.digital_gain = configuration.get_double(cam::keys::kDigitalGain, 1.0);
    // 8 here, not the 0 the IMX174 driver and the sensor programming use.
    params.black_offset = configuration.get_int(cam::keys::kBlackOffset, 8);
    params.black_cal_offset = configuration.get_int(cam::keys::kBlackCalOffset, 600);
    params.smoother_shift = configuration.get_int(cam::keys::kSmootherShift, 1);
    unpack_mask(configuration.get_int64(cam::keys::kSmootherPixelMask, 0), params.smoother_pixel_mask);
    params.smoother_shift2 = configuration.get_int(cam::keys::kSmootherShift2, 1);
    unpack_mask(configuration.get_int64(cam::keys::kSmootherPixelMask2, 0), params.smoother_pixel_mask2);
    // Must follow the unpacking above: a non-empty text clears all 64 elements and stores signed
    // entries, -2 as 0x82, while an empty one leaves the unpacked bits.
    parse_convolution_mask(configuration.get_string(cam::keys::kConvolutionMask, ""), params.smoother_pixel_mask2);
    // Keeps the low eight bits only, so 256 would be stored as 0.
    params.white_pixel_min = static_cast<uint8_t>(configuration.get_int(cam::keys::kWhitePixelMin, 1));
}

// Values pass through without a range check.
void config_to_blob_params(const IConfiguration& configuration, zk_BlobParameters& params) {
    params.unbinning = configuration.get_int(cam::keys::kUnbinning, 1);
    params.blob_dif_min_top = configuration.get_int(cam::keys::kBlobDifMinTop, 0);
    params.blob_dif_min_bottom = configuration.get_int(cam::keys::kBlobDifMinBottom, 0);
    params.z_scale_factor = configuration.get_double(cam::keys::kZScaleFactor, 1.0);
}

} // namespace cam
