#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "modules/module45/UdpSocket.h"

// Room for the arrival time that a received message carries.
constexpr size_t kStampControlBytes = CMSG_SPACE(sizeof(timespec));
// The arrival time a received message carries, or UdpSocket::kNoStamp.
UdpSocket::Stamp arrival_of(const msghdr& message);

// Datagrams taken from a socket in one system call: at line rate one call
// per packet costs more than the packets themselves.
class ReceiveBatch {
public:
    static constexpr int kCapacity = 64;

    ReceiveBatch();
    ReceiveBatch(const ReceiveBatch&) = delete;
    ReceiveBatch& operator=(const ReceiveBatch&) = delete;

    int size() const { return size_; }
    const std::uint8_t* bytes(int i) const { return buffers_[static_cast<size_t>(i)].data(); }
    int length(int i) const { return static_cast<int>(headers_[static_cast<size_t>(i)].msg_len); }
    DeviceAddress sender(int i) const;
    UdpSocket::Stamp arrived(int i) const { return arrival_of(headers_[static_cast<size_t>(i)].msg_hdr); }

private:
    friend class UdpSocket;
    // Ready for the next receive of up to kCapacity datagrams.
    mmsghdr* prepare();

    std::array<std::array<std::uint8_t, UdpSocket::kReceiveBytes>, kCapacity> buffers_{};
    std::array<iovec, kCapacity> vectors_{};
    std::array<sockaddr_in, kCapacity> senders_{};
    struct alignas(cmsghdr) Control {
        char bytes[kStampControlBytes];
    };
    std::array<Control, kCapacity> controls_{};
    std::array<mmsghdr, kCapacity> headers_{};
    int size_ = 0;
};

// Small datagrams (acknowledges) gathered and handed to a socket in one
// system call, each to its own address.
class SendBatch {
public:
    static constexpr int kCapacity = 64;
    static constexpr size_t kMaxBytes = 32;

    SendBatch();
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;

    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == kCapacity; }
    // At most kMaxBytes; the batch must not be full.
    void add(const DeviceAddress& to, const std::uint8_t* bytes, size_t length);

private:
    friend class UdpSocket;

    std::array<std::array<std::uint8_t, kMaxBytes>, kCapacity> buffers_{};
    std::array<iovec, kCapacity> vectors_{};
    std::array<sockaddr_in, kCapacity> receivers_{};
    std::array<mmsghdr, kCapacity> headers_{};
    int size_ = 0;
};
