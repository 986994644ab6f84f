/*
 * Carries camera settings to the sensor from two sources: the configuration, and parameter records
 * or values passed in by a client. program_sensor does the full set-up, framing its setters with
 * ReadRegisters and WriteRegisters; the apply functions for client values call setters alone and
 * throw NotSupported when there is no sensor. Masks reach the sensor as 64-bit words, one bit per
 * entry, built by apply_convolution_mask and pack_mask_bits.
 */
#include "device/SensorProgramming.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "cam/CameraKeys.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "cam/ICMOS.h"
#include "config/IConfiguration.h"
#include "device/DeviceKeys.h"

namespace device {

void program_sensor(cam::ICMOS& sensor, const IConfiguration& config) {
    // Comes before the first setter, as WriteRegisters comes after the last; a new setting belongs
    // between the two.
    sensor.ReadRegisters();
    const int triple = config.get_int(cam::keys::kTripleSlopeUs, 0);
    const int dual = config.get_int(cam::keys::kDualSlopeUs, 0);
    const int single = config.get_int(cam::keys::kSingleSlopeUs, 1000);
    // The slopes are passed as single, dual, triple, the reverse of the order they are read in
    // above.
    sensor.SetExposureTime_us(single, dual, triple);
    sensor.SetFrameCount(config.get_int(cam::keys::kFrameCount, 1));
    sensor.SetAnalogGain(config.get_int(cam::keys::kAnalogGain, 1));
    sensor.SetDigitalGain(config.get_double(cam::keys::kDigitalGain, 1.0));
    // 0 here, not the 8 of the blob parameters.
    sensor.SetBlackOffset(config.get_int(cam::keys::kBlackOffset, 0));
    sensor.SetBlackCalOffset(config.get_int(cam::keys::kBlackCalOffset, 600));
    // Only the value 1 selects 1; anything else, such as 2 or -1, gives 0.
    sensor.SetConvGain(config.get_int(device::keys::kConversionGain, 0) == 1 ? 1 : 0);
    // Masks 1 and shifts 0 here, not the masks 0 and shifts 1 of the blob parameters.
    sensor.SetSmoother(0, static_cast<uint64_t>(config.get_int64(cam::keys::kSmootherPixelMask, 1)),
                       config.get_int(cam::keys::kSmootherShift, 0));
    // Kept in a variable because the convolution kernel below uses the same shift when it sets
    // smoother 1 again.
    const int shift2 = config.get_int(cam::keys::kSmootherShift2, 0);
    sensor.SetSmoother(1, static_cast<uint64_t>(config.get_int64(cam::keys::kSmootherPixelMask2, 1)), shift2);
    const std::string kernel_text = config.get_string(cam::keys::kConvolutionMask, "");
    // A kernel replaces the smoother 1 mask set just above and also fills smoothers 2 and 3.
    // Without kernel text, smoother 1 keeps the configured mask and the other two are not touched
    // here.
    if (!kernel_text.empty()) {
        cam::ConvolutionMask kernel{};
        cam::parse_convolution_mask(kernel_text, kernel);
        apply_convolution_mask(sensor, kernel, shift2);
    }
    // 20 here, not the 1 of the blob parameters.
    sensor.SetWhitePixelMin(config.get_int(cam::keys::kWhitePixelMin, 20),
                            config.get_int(cam::keys::kWhitePixelRelax, 0));
    sensor.SetBlobFinder(config.get_int(cam::keys::kBlobDifMinTop, 0),
                         config.get_int(cam::keys::kBlobDifMinBottom, 0));
    sensor.WriteRegisters(config);
}

// Splits the kernel into three bit planes, entry k going to bit k of each: bit 0 of the entry to
// smoother 1, bit 7 (the sign) to smoother 2, bit 1 to smoother 3. An entry of 2 (0x02) sets only
// the third plane, while -1 (0xFF) sets all three. The words have 64 bits, so k must stay below
// 64.
void apply_convolution_mask(cam::ICMOS& sensor, const cam::ConvolutionMask& mask, int shift) {
    uint64_t ones = 0;
    uint64_t signs = 0;
    uint64_t twos = 0;
    for (unsigned k = 0; k < mask.size(); ++k) {
        // Going through uint8_t puts the sign of a negative entry in bit 7 and keeps the shifts
        // below free of sign extension.
        const auto entry = static_cast<uint8_t>(mask[k]);
        ones |= static_cast<uint64_t>(entry & 0x01) << k;
        signs |= static_cast<uint64_t>((entry >> 7) & 0x01) << k;
        twos |= static_cast<uint64_t>((entry >> 1) & 0x01) << k;
    }
    // Only the first plane takes the caller's shift; the sign and twos planes are written with 0.
    sensor.SetSmoother(1, ones, shift);
    sensor.SetSmoother(2, signs, 0);
    sensor.SetSmoother(3, twos, 0);
}

// Packs row by row: the entry at row 1, column 2 becomes bit 10. Any non-zero entry counts as set,
// and the 64-bit one is needed because shifting a plain int would fail for the upper rows.
uint64_t pack_mask_bits(const uint8_t (&mask)[8][8]) {
    uint64_t bits = 0;
    for (unsigned i = 0; i < 64; ++i)
        if (mask[i / 8][i % 8] != 0) bits |= uint64_t{1} << i;
    return bits;
}

// Looks the client's mode up by position: 2 gives 9, 4 gives 10 and 5 gives 3. Modes below 0 or
// above 5 give no value, which the caller must handle.
std::optional<int> sensor_shutter_code(int32_t shutter_mode) {
    static constexpr int kCodes[] = {0, 1, 9, 2, 10, 3};
    if (shutter_mode < 0 || shutter_mode >= static_cast<int32_t>(std::size(kCodes))) return std::nullopt;
    return kCodes[shutter_mode];
}

namespace {

// Only negative results count as refusals; zero and positive ones are not logged.
void report_refusal(const char* setting, int result) {
    if (result < 0) log1().log_ee("%s: camera setting refused by the sensor (%d)\n", setting, result);
}

} // namespace

void apply_cmos_params(cam::ICMOS* sensor, const zk_CmosSmootherParameters& params) {
    if (!sensor) throw error::NotSupported("DLD[4392]: Not supported in given configuration");
    // Translated before the first setter, so an unknown mode leaves the sensor exactly as it was,
    // with the other fields of the record unused too. The caller gets a log entry, not an
    // exception.
    const std::optional<int> shutter = sensor_shutter_code(params.shutter_mode);
    if (!shutter) {
        log_error("Unsupported shutter mode, not applicable, ignoring");
        return;
    }
    // The record is applied whole; a value the sensor refuses keeps its
    // previous setting and is reported, since the caller is told success.
    report_refusal("SetShutterMode", sensor->SetShutterMode(*shutter));
    report_refusal("SetExposureTime_us",
                   sensor->SetExposureTime_us(params.single_slope_us, params.dual_slope_us, params.triple_slope_us));
    report_refusal("SetFrameCount", sensor->SetFrameCount(params.frame_count));
    report_refusal("SetAnalogGain", sensor->SetAnalogGain(params.analog_gain));
    report_refusal("SetBlackOffset", sensor->SetBlackOffset(params.black_offset));
    report_refusal("SetWhitePixelMin", sensor->SetWhitePixelMin(params.white_pixel_min));
    report_refusal("SetSmoother",
                   sensor->SetSmoother(0, pack_mask_bits(params.smoother_pixel_mask), params.smoother_shift));
    // Writes the same smoother 1 as apply_convolution_mask, so whichever call comes later decides
    // its mask and shift.
    report_refusal("SetSmoother",
                   sensor->SetSmoother(1, pack_mask_bits(params.smoother_pixel_mask2), params.smoother_shift2));
    report_refusal("SetDigitalGain", sensor->SetDigitalGain(params.digital_gain));
    report_refusal("SetBlackCalOffset", sensor->SetBlackCalOffset(params.black_cal_offset));
}

void apply_blob_params(cam::ICMOS* sensor, const zk_BlobParameters& params) {
    if (!sensor) throw error::NotSupported("DLD[4437]: Not supported in given configuration");
    sensor->SetBlobFinder(params.blob_dif_min_top, params.blob_dif_min_bottom);
    sensor->setUpscaling(params.unbinning);
    sensor->setZScaleFactor(params.z_scale_factor);
}

// Sets a single-slope exposure: the zeros replace any dual and triple slope times set earlier.
// Limiting to INT_MAX before the cast keeps large values from turning negative, so 4294967295 is
// passed as 2147483647.
void apply_exposure(cam::ICMOS* sensor, unsigned exposure, unsigned frames) {
    if (!sensor) throw error::NotSupported("DLD[4447]: Not supported in given configuration");
    // The sensor takes ints; larger values are out of its range anyway.
    sensor->SetExposureTime_us(static_cast<int>(std::min<unsigned>(exposure, INT_MAX)), 0, 0);
    sensor->SetFrameCount(static_cast<int>(std::min<unsigned>(frames, INT_MAX)));
}

} // namespace device
