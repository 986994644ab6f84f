#pragma once

#include "api/DeviceRegistry.h"
#include "zkTDC1.h"

namespace api {

// State of the older single-device interface. Not locked: that interface is
// meant for one client thread.
struct SingleDevice {
    Handle current_device = kNoDevice;
    Handle current_histo_pipe = kNoDevice;
    zk_tdc_format current_format{};
};

SingleDevice& single_device();

} // namespace api
