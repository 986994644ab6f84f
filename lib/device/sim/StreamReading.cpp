/*
 * Turns a device's settings into the rules for following its stream. The processing is chosen
 * first; the other fields come from that choice or straight from the settings. Nothing is kept
 * between calls.
 */
#include "device/sim/StreamReading.h"

#include "device/DeviceParams.h"
#include "vocabulary/StreamFraming.h"

namespace CGPX_Dummy_ {

namespace {

Processing processing_of(int dp_type, int device_type) {
    // A device asked for data processing one opens only when it runs.
    if (dp_type == 1) return Processing::One;
    // A dp_type of 2 changes the result only for the three types grouped first; for other types it
    // has no effect.
    switch (device_type) {
    case kDevType2DDLD:
    case kDevType8SDLD:
    case kDevType4QDLD: return dp_type == 2 ? Processing::Two : Processing::Zero;
    case kDevTypeSRM: return Processing::Camera;
    case kDevTypeCounter1: return Processing::Counter;
    case kDevType2DDLDHR: return Processing::HighResolution;
    default: return Processing::Zero;
    }
}

} // namespace

StreamReading stream_reading(const DeviceReading& device) {
    StreamReading reading;
    reading.processing = processing_of(device.dp_type, device.device_type);
    reading.new_signs = device.new_signs;
    // Only the low 16 bits count: 0x30005 gives 5, while zero, a negative mask or 0x10000 falls
    // back to 1.
    const uint32_t expected = device.subdevice_mask > 0 ? static_cast<uint32_t>(device.subdevice_mask) & 0xFFFFu : 0u;
    reading.expected_subdevices = expected != 0 ? expected : 1u;
    reading.flim = device.device_type == kDevTypeFLIM;
    reading.tdc_path = device.tdc_path;
    reading.cesys = reading.processing == Processing::One && frames_16_bit_units(device.device_class);
    reading.camera_signs = device.device_type == kDevTypeSRM;
    return reading;
}

} // namespace CGPX_Dummy_
