/*
 * Opens, reads, writes and closes one bound IPv4 datagram socket. Construction either ends with a
 * bound socket whose port and receive buffer size were read back, or throws ModuleError after
 * closing the descriptor. Both receives run the same loop: a read that does not block, a poll up
 * to the deadline only when that read found nothing, then another read. The batch calls hand the
 * headers of ReceiveBatch and SendBatch straight to recvmmsg and sendmmsg and keep size_ in step
 * with the outcome.
 */
#include "modules/module45/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <time.h>

#include "modules/common/ModuleCodes.h"
#include "modules/module45/DatagramBatch.h"

namespace {

// The octets are already in network order, so they are copied as bytes; only the port needs
// converting. Port 30002 (0x7532) goes out as bytes 75 32.
sockaddr_in to_sockaddr(const std::array<std::uint8_t, 4>& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    std::memcpy(&address.sin_addr.s_addr, ip.data(), 4);
    return address;
}

DeviceAddress from_sockaddr(const sockaddr_in& address) {
    DeviceAddress out;
    std::memcpy(out.ip.data(), &address.sin_addr.s_addr, 4);
    out.port = ntohs(address.sin_port);
    return out;
}

// Takes errno before close, which may overwrite it. EADDRINUSE, 98 on Linux, is thrown as -98.
[[noreturn]] void fail_open(int fd) {
    const int error = errno;
    if (fd >= 0) close(fd);
    throw ModuleError(error != 0 ? -error : module_code::kFailure);
}

} // namespace

UdpSocket::UdpSocket(const std::array<std::uint8_t, 4>& host, std::uint16_t port) {
    errno = 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail_open(fd);
    const sockaddr_in local = to_sockaddr(host, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) fail_open(fd);
    // With port 0 the system picks the port, so it is read back, not copied from the argument.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) fail_open(fd);
    const int size = kBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) fail_open(fd);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) fail_open(fd);
    int granted = 0;
    socklen_t granted_length = sizeof granted;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &granted_length) != 0) fail_open(fd);
    // Arrival times tell the order of datagrams on different sockets; a
    // system without them only loses that check.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // The destructor does not run when a constructor throws, so each failure above has to close
    // the descriptor through fail_open.
    fd_ = fd;
    port_ = ntohs(bound.sin_port);
    receive_buffer_bytes_ = granted;
}

UdpSocket::~UdpSocket() { close(fd_); }

int UdpSocket::send(const DeviceAddress& to, const void* bytes, size_t length) const {
    const sockaddr_in address = to_sockaddr(to.ip, to.port);
    const ssize_t sent = sendto(fd_, bytes, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == static_cast<ssize_t>(length)) return 0;
    // EIO stands in for an errno of zero, so that a failed send is not returned as 0.
    return errno != 0 ? errno : EIO;
}

namespace {

// Waits until the socket has a datagram or the deadline passed: false on a
// time-out, and on a failure with `failed` set.
bool wait_readable(int fd, UdpSocket::Clock::time_point deadline, bool& failed) {
    // Rounded up: a wait rounded down ends before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - UdpSocket::Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left));
    // A poll that ran out or was interrupted still returns true: the caller reads once more, and
    // the next call works out the time left afresh.
    failed = ready < 0 && errno != EINTR;
    return !failed;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

} // namespace

int UdpSocket::receive_until(Clock::time_point deadline, std::uint8_t* into, DeviceAddress& from,
                             Stamp& arrived) const {
    for (;;) {
        // A datagram that is already queued is taken at once, even after the
        // deadline; only an empty queue waits.
        sockaddr_in sender{};
        iovec vector{into, kReceiveBytes};
        alignas(cmsghdr) char control[kStampControlBytes];
        // Built anew on each turn, because recvmsg writes the lengths it used back into the
        // message.
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = recvmsg(fd_, &message, MSG_DONTWAIT);
        if (received >= 0) {
            from = from_sockaddr(sender);
            arrived = arrival_of(message);
            return static_cast<int>(received);
        }
        if (!would_block()) return kFailed;
        bool failed = false;
        if (!wait_readable(fd_, deadline, failed)) return failed ? kFailed : kTimedOut;
    }
}

int UdpSocket::receive_until(Clock::time_point deadline, ReceiveBatch& into) const {
    for (;;) {
        mmsghdr* headers = into.prepare();
        const int received = recvmmsg(fd_, headers, ReceiveBatch::kCapacity, MSG_DONTWAIT, nullptr);
        if (received > 0) {
            into.size_ = received;
            return received;
        }
        if (received < 0 && !would_block()) return kFailed;
        bool failed = false;
        if (!wait_readable(fd_, deadline, failed)) return failed ? kFailed : kTimedOut;
    }
}

int UdpSocket::send(SendBatch& batch) const {
    int first = 0;
    while (first < batch.size_) {
        const int sent =
            sendmmsg(fd_, &batch.headers_[static_cast<size_t>(first)], static_cast<unsigned>(batch.size_ - first), 0);
        if (sent <= 0) {
            const int error = errno != 0 ? errno : EIO;
            // Emptied on failure too: the datagrams not yet sent are dropped and do not go out
            // with the next batch.
            batch.size_ = 0;
            return error;
        }
        // sendmmsg may take only a part: with 10 datagrams and 6 sent, the next call starts at
        // index 6 with 4 left.
        first += sent;
    }
    batch.size_ = 0;
    return 0;
}

UdpSocket::Stamp UdpSocket::stamp_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Widened to Stamp before multiplying: 2 s and 5 ns give 2000000005.
    return static_cast<Stamp>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

unsigned UdpSocket::drain() const {
    std::uint8_t scratch[kReceiveBytes];
    // Counts until a receive fails, which is how an empty queue shows; a datagram of length zero
    // counts too.
    unsigned count = 0;
    while (recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) >= 0) ++count;
    return count;
}
