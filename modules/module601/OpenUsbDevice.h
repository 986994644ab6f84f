#pragma once

#include <memory>

#include "modules/module601/Usb3Bridge.h"

// One opened bridge device, closed again when the object goes.
class OpenUsbDevice {
public:
    // The status of the open; the object holds a device only on success.
    OpenUsbDevice(std::shared_ptr<usb3::iBridge> bridge, std::uint32_t index);
    ~OpenUsbDevice();
    OpenUsbDevice(const OpenUsbDevice&) = delete;
    OpenUsbDevice& operator=(const OpenUsbDevice&) = delete;

    usb3::Status open_status() const { return open_status_; }
    bool is_open() const { return handle_ != 0; }
    usb3::Handle handle() const { return handle_; }
    usb3::iBridge& bridge() const { return *bridge_; }

private:
    std::shared_ptr<usb3::iBridge> bridge_;
    usb3::Handle handle_ = 0;
    usb3::Status open_status_;
};
