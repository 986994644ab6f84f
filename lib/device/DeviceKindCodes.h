#pragma once

#include <cstdint>

#include "config/ConfigEnums.h"
#include "config/iIniFileStaticTypedConfig.h"

namespace device {

// The numbers the device object works with for the kinds the typed
// configuration names: device type, GPX mode, FLIM trigger settings and the
// configured camera sensor (codes in device/DeviceParams.h and
// device/GpxRegisterImage.h).

// kDevType* code of the device type. error::Parameter (-7)
// "DLD[2135]: device type is not supported" for an undefined type.
int device_type_code(const config::iDeviceType& type);

struct GpxModeCodes {
    int mode;          // kGpxMode* code
    int channel_count; // TDC channels: 8 per chip in I mode, else 2; at least 16
};

// Mode code and TDC channel count for `chip_count` GPX chips. The count is
// computed without overflow: a chip count beyond the largest one the GPX
// access handles counts as that many, a negative one gives the minimum 16.
GpxModeCodes gpx_mode_codes(const config::iGpxMode& mode, int chip_count);

// kPixelTrigger* code of a FLIM pixel trigger mode.
int pixel_trigger_mode_code(const config::iPixelTriggerMode& mode);

// `word` with `bit` set for a rising edge and cleared for a falling one.
uint16_t apply_trigger_edge(const config::iEdge& edge, uint16_t bit, uint16_t word);

// `word` with the frame, line and pixel trigger edge bits (0x10, 0x20, 0x40)
// of the FLIM section applied; the other bits stay.
uint16_t flim_trigger_word(const config::iIniFileStaticTypedConfig::iFlim& flim, uint16_t word);

// kCmosType* code of the configured sensor type.
int cmos_type_code(const config::iCMOSType& type);

} // namespace device
