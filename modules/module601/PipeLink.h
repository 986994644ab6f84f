#pragma once

#include <cstdint>

#include "modules/module601/Usb3Bridge.h"

// The register and data protocol over the two bulk pipes of one opened
// device. Requests are two little-endian 32-bit numbers on pipe 0x02:
// {address, value} writes a register, {0, address} asks for a register's
// 4-byte value and {8, n} for n packets of 1024 bytes, which come back on
// pipe 0x82.
//
// Every transfer is checked for its full length. Bytes that a short or
// failed read leaves behind on pipe 0x82 would be taken for the next
// register value, so such a read is followed by a flush of that pipe.
//
// Not thread-safe: the device lock serialises the callers.
class PipeLink {
public:
    static constexpr std::uint32_t kTransferTimeoutMs = 10000;
    static constexpr std::uint32_t kPacketBytes = 1024;

    PipeLink(usb3::iBridge& bridge, usb3::Handle handle, int debug_level);

    // Takes the pipes' current time-outs as the cached ones.
    void read_timeouts();
    // Flushes pipe 0x82 and, when that worked, pipe 0x02; failures are
    // logged and tolerated.
    void flush_pipes();

    // 0, or -1 when the write failed or was short.
    int rset(std::uint32_t address, std::uint32_t value);
    // 0; -1 when the request did not go out whole; -2 when the value did
    // not come back whole.
    int rget(std::uint32_t address, std::uint32_t& value);
    // Reads `bytes` of requested packets: the bytes received (fewer when the
    // transfer ended short), or -3 when the read failed.
    int read_packets(void* buffer, std::uint32_t bytes);

private:
    usb3::Status write_request(std::uint32_t first, std::uint32_t second, std::uint32_t& transferred);
    // Sets the pipe's time-out when the cached one differs.
    void use_transfer_timeout(std::uint8_t pipe);
    void drop_unread_bytes();

    usb3::iBridge& bridge_;
    const usb3::Handle handle_;
    const int debug_level_;
    std::uint32_t read_timeout_ms_ = 0;
    std::uint32_t write_timeout_ms_ = 0;
};
