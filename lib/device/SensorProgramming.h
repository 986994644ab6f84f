#pragma once

#include <cstdint>
#include <optional>

#include "cam/ConvolutionMask.h"
#include "zkTDC1.h"
#include "cam/ICMOS.h"

class IConfiguration;

namespace device {

// Programming of the camera sensor: from the configuration when the device
// is built, and from the camera parameter records the facade hands over. The
// sensor's results are not looked at; its errors pass unchanged.

// Reads the sensor registers, then sets exposure, frame count, gains, black
// offsets, conversion gain, both smoothers, the convolution mask (when
// CMOS:ConvolutionMask is not empty), white-pixel threshold and blob finder
// from the CMOS keys, and writes the configured sensor registers.
void program_sensor(cam::ICMOS& sensor, const IConfiguration& config);

// Programs the three convolution smoothers from a kernel: smoother 1 gets
// bit 0 of every element (with `shift`), smoother 2 bit 7 (the sign),
// smoother 3 bit 1; element k gives bit k of each mask.
void apply_convolution_mask(cam::ICMOS& sensor, const cam::ConvolutionMask& mask, int shift);

// One bit per pixel of an 8 x 8 block: bit 8r + c is set when element (r, c)
// is not 0.
uint64_t pack_mask_bits(const uint8_t (&mask)[8][8]);

// Sensor shutter code of a parameter record's shutter mode (0 to 5), or none
// for an unknown mode.
std::optional<int> sensor_shutter_code(int32_t shutter_mode);

// What the iCmosBlobConfig operations do with the device's sensor (null when
// the device has none: error::NotSupported (-9001) "DLD[4392]/[4437]/[4447]:
// Not supported in given configuration").
//
// An unknown shutter mode is logged at error level and nothing is applied.
void apply_cmos_params(cam::ICMOS* sensor, const zk_CmosSmootherParameters& params);
void apply_blob_params(cam::ICMOS* sensor, const zk_BlobParameters& params);
// Single-slope exposure in microseconds and frames per measurement.
void apply_exposure(cam::ICMOS* sensor, unsigned exposure, unsigned frames);

} // namespace device
