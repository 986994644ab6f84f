/*
 * Wires fixed arrays of buffers, addresses and message headers together so that one system call
 * can move up to 64 datagrams. The constructors set the pointers that stay the same; prepare()
 * renews the rest before a receive, and add() fills the next slot of a send.
 */
#include "modules/module45/DatagramBatch.h"

#include <arpa/inet.h>

#include <cstring>

ReceiveBatch::ReceiveBatch() {
    for (size_t i = 0; i < kCapacity; ++i) {
        vectors_[i] = iovec{buffers_[i].data(), buffers_[i].size()};
        headers_[i].msg_hdr.msg_iov = &vectors_[i];
        headers_[i].msg_hdr.msg_iovlen = 1;
    }
}

// The kernel overwrites the name and control lengths with what it stored, so both are set to their
// full room again; otherwise a later datagram could lose its address or its stamp.
mmsghdr* ReceiveBatch::prepare() {
    size_ = 0;
    for (size_t i = 0; i < kCapacity; ++i) {
        headers_[i].msg_hdr.msg_name = &senders_[i];
        headers_[i].msg_hdr.msg_namelen = sizeof senders_[i];
        headers_[i].msg_hdr.msg_control = controls_[i].bytes;
        headers_[i].msg_hdr.msg_controllen = sizeof controls_[i].bytes;
        headers_[i].msg_len = 0;
    }
    return headers_.data();
}

UdpSocket::Stamp arrival_of(const msghdr& message) {
    if (message.msg_controllen == 0 || (message.msg_flags & MSG_CTRUNC) != 0) return UdpSocket::kNoStamp;
    for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec at{};
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
        return static_cast<UdpSocket::Stamp>(at.tv_sec) * 1000000000 + at.tv_nsec;
    }
    return UdpSocket::kNoStamp;
}

DeviceAddress ReceiveBatch::sender(int i) const {
    const sockaddr_in& address = senders_[static_cast<size_t>(i)];
    DeviceAddress out;
    // The address is already in network order, so its first octet lands in ip[0]; only the port
    // needs converting.
    std::memcpy(out.ip.data(), &address.sin_addr.s_addr, 4);
    out.port = ntohs(address.sin_port);
    return out;
}

SendBatch::SendBatch() {
    for (size_t i = 0; i < kCapacity; ++i) {
        headers_[i].msg_hdr.msg_iov = &vectors_[i];
        headers_[i].msg_hdr.msg_iovlen = 1;
        headers_[i].msg_hdr.msg_name = &receivers_[i];
        headers_[i].msg_hdr.msg_namelen = sizeof receivers_[i];
    }
}

// Copies the bytes, so the caller may reuse its own at once.
void SendBatch::add(const DeviceAddress& to, const std::uint8_t* bytes, size_t length) {
    const auto i = static_cast<size_t>(size_++);
    std::memcpy(buffers_[i].data(), bytes, length);
    vectors_[i] = iovec{buffers_[i].data(), length};
    sockaddr_in& address = receivers_[i];
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.port);
    std::memcpy(&address.sin_addr.s_addr, to.ip.data(), 4);
}
