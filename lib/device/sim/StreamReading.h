#pragma once

#include <cstdint>

// Which data processing reads the simulated device's stream, as far as the
// device must know it: the processings take different words as payload
// (statistics and RAM blocks, subdevice numbers, a camera frame's ADC word)
// and end a measurement on different signs. The device follows that reading
// so that it ends an iteration where the processing ends the measurement,
// and so that an interrupt closes what the processing has open.
namespace CGPX_Dummy_ {

enum class Processing {
    Zero,           // the general loop
    Two,            // delay lines with control:dpType 2
    One,            // the unpacker and element chain
    Camera,         // the SRM loop
    Counter,        // the Counter1 loop
    HighResolution, // the 2DDLDHR loops
};

struct StreamReading {
    Processing processing = Processing::Zero;
    bool new_signs = false;
    // Zero and 2: the subdevices whose ends complete a measurement.
    uint32_t expected_subdevices = 1;
    // A FLIM device: the general loop takes RamBegin and DummyNop as scan
    // marks, not as a RAM block and a bad acquisition.
    bool flim = false;
    // Zero: the words carry TDC hits; on the delay-line path a RamBegin may
    // follow a statistics block without ending the measurement.
    bool tdc_path = true;
    // One: the board of device class 1 or 3 sends 16-bit units, which the
    // processing pairs into words, and between measurements only a
    // StartMeasure sign counts.
    bool cesys = false;
    // One on a camera device: its control signs make codes 2 and 13 Nops.
    bool camera_signs = false;
};

// What a device reads its stream with.
struct DeviceReading {
    int dp_type = 0;        // control:dpType
    int device_type = 0;    // kDevType* code
    int device_class = 2;   // device:dev_class
    bool new_signs = false; // TDC:NewSigns
    int subdevice_mask = 0; // TDC:SubdeviceMask, 0 for one subdevice
    bool tdc_path = true;   // the stream's words have a time-data field
};

StreamReading stream_reading(const DeviceReading& device);

} // namespace CGPX_Dummy_
