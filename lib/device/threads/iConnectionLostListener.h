#pragma once

namespace device {

// Told once, on the FPGA reader thread, when a device read has failed and the
// device has switched to its placeholder. `code` is the failed read's
// (negative) result; what the listener returns becomes the result of the
// device's error path.
class iConnectionLostListener {
public:
    virtual ~iConnectionLostListener() = default;
    virtual int notify_connection_lost(int code) = 0;
};

} // namespace device
