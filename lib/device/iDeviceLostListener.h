#pragma once

namespace device {

// The pipes a device feeds, as the device sees them: told once, on the FPGA
// reader thread, that the connection to the detector is lost, so that every
// pipe hands its current buffer to its readers and reports the loss from
// then on. The pipe list, on a floor above, implements it.
class iDeviceLostListener {
public:
    virtual ~iDeviceLostListener() = default;
    virtual void device_lost() = 0;
};

} // namespace device
