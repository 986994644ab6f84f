#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// An IPv4 address (octets as written) and a UDP port.
struct DeviceAddress {
    std::array<std::uint8_t, 4> ip{};
    std::uint16_t port = 0;

    bool operator==(const DeviceAddress& other) const { return ip == other.ip && port == other.port; }
    bool operator!=(const DeviceAddress& other) const { return !(*this == other); }
};

class ReceiveBatch;
class SendBatch;

// One bound IPv4 datagram socket, closed with the object. Sends and
// receives may run on different threads at once.
class UdpSocket {
public:
    using Clock = std::chrono::steady_clock;
    // When the system took a datagram in, in nanoseconds of its real-time
    // clock: comparable between the sockets of one host.
    using Stamp = std::int64_t;
    static constexpr Stamp kNoStamp = 0;
    // The real-time clock now, as a stamp.
    static Stamp stamp_now();

    // Largest datagram a receive takes.
    static constexpr size_t kReceiveBytes = 1124;
    // Asked for both socket buffers; the system may grant less.
    static constexpr int kBufferBytes = 0x8000000;

    // Binds to host:port. Raises ModuleError with the negated socket error
    // (-1 when there is none).
    UdpSocket(const std::array<std::uint8_t, 4>& host, std::uint16_t port);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    std::uint16_t port() const { return port_; }
    // The receive buffer size the system granted.
    int receive_buffer_bytes() const { return receive_buffer_bytes_; }

    // 0, or the socket error code.
    int send(const DeviceAddress& to, const void* bytes, size_t length) const;

    // One datagram received before `deadline` into `into` (at least
    // kReceiveBytes): its length, sender and arrival (kNoStamp when the
    // system gave none). kTimedOut when none came in time, kFailed when
    // the receive failed.
    static constexpr int kTimedOut = -1;
    static constexpr int kFailed = -2;
    int receive_until(Clock::time_point deadline, std::uint8_t* into, DeviceAddress& from, Stamp& arrived) const;
    // As receive_until, for every datagram already queued (at least one,
    // at most the batch's capacity): their count, kTimedOut or kFailed.
    int receive_until(Clock::time_point deadline, ReceiveBatch& into) const;

    // Sends every datagram of the batch and empties it: 0, or the socket
    // error code of the first that could not be sent.
    int send(SendBatch& batch) const;

    // Throws away every datagram already queued; their count.
    unsigned drain() const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    int receive_buffer_bytes_ = 0;
};
