#pragma once

namespace device {

// The owner of a device object (the device facade), as the device object sees
// it: the device reports a lost connection here so that the owner answers
// every further call through its placeholder device.
class iDLDStateControl {
public:
    virtual ~iDLDStateControl() = default;

    // Called on the FPGA reader thread with the failed read's (negative)
    // result. Must not block: the reader thread goes on tearing down its
    // byte pipe afterwards.
    virtual void switch_to_placeholder(int code) = 0;
};

} // namespace device
