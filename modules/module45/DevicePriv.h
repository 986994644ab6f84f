#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "modules/common/Device.h"
#include "zkModule/FairLock.h"
#include "modules/module45/DataReadout.h"
#include "modules/module45/Options45.h"
#include "modules/module45/RegisterLink.h"
#include "modules/module45/UdpSocket.h"

// A detector of 1 to 16 boards on Ethernet: register access over the
// control socket, the data stream in acknowledged 1034-byte packets over the
// data socket.
//
// Device lock: reg_set, reg_get and read_data hold it for their whole run,
// fpga_reset for its register write. Every wait is bounded, so a call holds
// it for at most a few seconds.
class Device::Priv final : public iDevicePriv {
public:
    static constexpr std::uint32_t kResetRegister = 1;
    static constexpr std::uint32_t kIdentityRegister = 4;
    static constexpr std::uint32_t kDataPortRegister = 5;
    static constexpr std::uint32_t kStartupRegister = 6;
    static constexpr std::uint32_t kStatusRegister = 12;
    // Written to register 4 at start-up; a board of this detector answers
    // with kIdentityAnswer in register 1 or 4.
    static constexpr std::uint32_t kIdentityProbe = 0x34354D44;  // "DM54"
    static constexpr std::uint32_t kIdentityAnswer = 0x5A4B3435; // "54KZ"

    // Raises ModuleError with the module code when the init string is
    // refused, a socket cannot be set up or the boards do not answer as
    // this detector's boards.
    Priv(const char* init, EventCallback& events);
    ~Priv() override;

    int fpga_init(const char* text) override;
    int fpga_reset() override;
    int reg_set(unsigned address, unsigned value) override;
    int reg_get(unsigned address, unsigned* value) override;
    int read_data(void* buffer, unsigned size) override;
    int status_info(int which, int* out) override;

private:
    static constexpr int kMaxBoards = RegisterLink::kMaxBoards;

    void check_identity();
    int poll_status();

    const Options45 options_;
    EventCallback& events_;
    // Declared before the control socket: the control socket closes first.
    std::unique_ptr<UdpSocket> data_;
    std::unique_ptr<UdpSocket> control_;
    std::unique_ptr<RegisterLink> link_;

    std::unique_ptr<DataReadout> readout_;
    FairLock lock_;

    std::array<std::uint16_t, kMaxBoards> last_status_counters_{};
};
