#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "modules/common/Device.h"
#include "zkModule/FairLock.h"
#include "modules/module601/OpenUsbDevice.h"
#include "modules/module601/Options601.h"
#include "modules/module601/PipeLink.h"
#include "modules/module601/Usb3Bridge.h"

// One detector on the USB 3 bridge: found by manufacturer and serial
// number, opened, and reached through its two bulk pipes.
//
// Device lock: reg_set, reg_get, fpga_reset and read_data hold it for their
// whole run. It serves callers in arrival order, and each call ends at its
// first transfer that fails or times out, so a call holds the lock for at
// most one pipe time-out (10 s) beyond its quick transfers; a register call
// that arrives while a data read waits on an empty FIFO runs as soon as that
// one read is over.
class Device::Priv final : public iDevicePriv {
public:
    // Status register: top byte 0x70 or more reports the acquisition state,
    // bits 16-19 clear with a new low half reports new data.
    static constexpr std::uint32_t kStatusRegister = 12;
    // Packets of 1024 bytes waiting in the detector's FIFO.
    static constexpr std::uint32_t kFifoCountRegister = 3;
    // Writing n asks for n packets.
    static constexpr std::uint32_t kDataRequestRegister = 8;
    static constexpr std::uint32_t kResetRegister = 1;
    // The detector expects this value in register 4 once it is opened.
    static constexpr std::uint32_t kIdentityRegister = 4;
    static constexpr std::uint32_t kIdentityProbe = 0x36303130; // "6010"

    // Raises ModuleError: kDeviceNotFound when no connected device matches
    // the init string, kFailure when the match cannot be opened or set up.
    Priv(const char* init, EventCallback& events, std::shared_ptr<usb3::iBridge> bridge);

    int fpga_init(const char* text) override;
    int fpga_reset() override;
    int reg_set(unsigned address, unsigned value) override;
    int reg_get(unsigned address, unsigned* value) override;
    int read_data(void* buffer, unsigned size) override;
    int status_info(int which, int* out) override;

private:
    // The steps of read_data under the lock.
    int read_locked(void* buffer, unsigned size);
    void raise_status_events(std::uint32_t status);

    const Options601 options_;
    EventCallback& events_;
    std::unique_ptr<OpenUsbDevice> device_;
    std::unique_ptr<PipeLink> pipes_;
    FairLock lock_;
    std::uint16_t last_status_counter_ = 0;
    // Read without the lock by status_info.
    std::atomic<int> last_fifo_count_{0};
};
