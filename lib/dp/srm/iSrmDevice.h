#pragma once

#include "cam/ICMOS.h"

namespace dp {

// What the camera loop asks of its device beyond what every older loop
// takes: the sensor that knows the frame geometry and decodes blob codes,
// and the device status value that the used-memory pipes report.
class iSrmDevice {
public:
    virtual ~iSrmDevice() = default;
    // Null when the device has no sensor object.
    virtual cam::ICMOS* sensor() = 0;
    virtual int status_info() = 0;
};

} // namespace dp
