/*
 * Ties an opened handle to an object's lifetime.
 */
#include "modules/module601/OpenUsbDevice.h"

#include "modules/module601/FtStatus.h"

OpenUsbDevice::OpenUsbDevice(std::shared_ptr<usb3::iBridge> bridge, std::uint32_t index)
    : bridge_(std::move(bridge)) {
    usb3::Handle handle = 0;
    open_status_ = bridge_->open_by_index(index, handle);
    // Stays 0 after a failed open, so the destructor has nothing to close.
    if (open_status_ == usb3::kOk) handle_ = handle;
}

OpenUsbDevice::~OpenUsbDevice() {
    if (handle_ != 0) bridge_->close(handle_);
}
