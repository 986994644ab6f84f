/*
 * Carries register and packet traffic over one write pipe and one read pipe. Every exchange starts
 * with an 8-byte request; a register read then collects 4 bytes, while packet data is collected by
 * a separate call after the caller has written the request register. Since answers carry no
 * address, they are matched to requests purely by order, so callers must finish one exchange
 * before starting the next. Time-outs are set lazily, just before each transfer.
 */
#include "modules/module601/PipeLink.h"

#include <string>

#include "modules/module601/FtStatus.h"
#include "modules/module601/Log601.h"

namespace {

// The status name, and for a transfer that reported success but moved too
// few bytes, how many.
std::string transfer_text(usb3::Status status, std::uint32_t transferred, std::uint32_t wanted) {
    // A short transfer has status FT_OK, which alone would read as success in a failure message,
    // hence the byte counts.
    std::string text = ft_status_name(status);
    if (status == usb3::kOk && transferred != wanted)
        text += ", " + std::to_string(transferred) + " of " + std::to_string(wanted) + " bytes";
    return text;
}

bool whole(usb3::Status status, std::uint32_t transferred, std::uint32_t wanted) {
    return status == usb3::kOk && transferred == wanted;
}

// Shifts instead of copying memory, so the byte order on the wire does not depend on the host:
// 0x36303130 goes out as 30 31 30 36.
void put_le32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Starts at the last byte, the most significant, and shifts down to the first, reversing put_le32.
std::uint32_t get_le32(const unsigned char* in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

} // namespace

PipeLink::PipeLink(usb3::iBridge& bridge, usb3::Handle handle, int debug_level)
    : bridge_(bridge), handle_(handle), debug_level_(debug_level) {}

void PipeLink::read_timeouts() {
    bridge_.get_pipe_timeout(handle_, usb3::kReadPipe, read_timeout_ms_);
    bridge_.get_pipe_timeout(handle_, usb3::kWritePipe, write_timeout_ms_);
}

void PipeLink::flush_pipes() {
    usb3::Status status = bridge_.flush_pipe(handle_, usb3::kReadPipe);
    if (status == usb3::kOk) status = bridge_.flush_pipe(handle_, usb3::kWritePipe);
    if (status != usb3::kOk) log601("FT_FlushPipe failed : %s", ft_status_name(status));
}

// The cache spares a bridge call before every transfer once the time-out is in place.
void PipeLink::use_transfer_timeout(std::uint8_t pipe) {
    std::uint32_t& cached = pipe == usb3::kReadPipe ? read_timeout_ms_ : write_timeout_ms_;
    if (cached == kTransferTimeoutMs) return;
    // The cache changes only on success, so a failed attempt is repeated before the next transfer
    // on that pipe.
    if (bridge_.set_pipe_timeout(handle_, pipe, kTransferTimeoutMs) == usb3::kOk) cached = kTransferTimeoutMs;
}

void PipeLink::drop_unread_bytes() {
    const usb3::Status status = bridge_.flush_pipe(handle_, usb3::kReadPipe);
    if (status != usb3::kOk) log601("FT_FlushPipe failed : %s", ft_status_name(status));
}

// Status and byte count go back separately because a transfer can report success and still be
// short; callers test both with whole().
usb3::Status PipeLink::write_request(std::uint32_t first, std::uint32_t second, std::uint32_t& transferred) {
    unsigned char message[8];
    put_le32(message, first);
    put_le32(message + 4, second);
    use_transfer_timeout(usb3::kWritePipe);
    transferred = 0;
    return bridge_.write_pipe(handle_, usb3::kWritePipe, message, sizeof message, transferred);
}

int PipeLink::rset(std::uint32_t address, std::uint32_t value) {
    if (debug_level_ >= 3) log601("rset(%d, %d)", static_cast<int>(address), static_cast<int>(value));
    std::uint32_t transferred = 0;
    const usb3::Status status = write_request(address, value, transferred);
    if (whole(status, transferred, 8)) return 0;
    log601("rset(%d, %d) failed %s", static_cast<int>(address), static_cast<int>(value),
           transfer_text(status, transferred, 8).c_str());
    return -1;
}

// Reading register 12 sends {0, 12}, as the bytes 00 00 00 00 0C 00 00 00, then waits for the
// value. The output is assigned only when all 4 bytes arrived.
int PipeLink::rget(std::uint32_t address, std::uint32_t& value) {
    std::uint32_t transferred = 0;
    usb3::Status status = write_request(0, address, transferred);
    if (!whole(status, transferred, 8)) {
        log601("Failed to get register stage 1 (%s)", transfer_text(status, transferred, 8).c_str());
        return -1;
    }
    unsigned char answer[4] = {0, 0, 0, 0};
    use_transfer_timeout(usb3::kReadPipe);
    transferred = 0;
    status = bridge_.read_pipe(handle_, usb3::kReadPipe, answer, sizeof answer, transferred);
    if (!whole(status, transferred, 4)) {
        log601("Failed to get register stage 2 (%s)", transfer_text(status, transferred, 4).c_str());
        drop_unread_bytes();
        return -2;
    }
    value = get_le32(answer);
    return 0;
}

// Only collects data: the packets must have been requested before, or the read waits until the
// time-out. The buffer must have room for the full byte count.
int PipeLink::read_packets(void* buffer, std::uint32_t bytes) {
    use_transfer_timeout(usb3::kReadPipe);
    std::uint32_t transferred = 0;
    const usb3::Status status = bridge_.read_pipe(handle_, usb3::kReadPipe, buffer, bytes, transferred);
    if (status != usb3::kOk) {
        if (debug_level_ >= 1) log601("Failed to read fifo (%s)", ft_status_name(status));
        drop_unread_bytes();
        return -3;
    }
    // A short read is not an error for the caller. If 4096 bytes were asked for and 3072 came, the
    // pipe is flushed so that late bytes cannot pass for a register value, and 3072 is returned.
    if (transferred != bytes) {
        if (debug_level_ >= 1)
            log601("#### fifo error requested %d, received %d", static_cast<int>(bytes),
                   static_cast<int>(transferred));
        drop_unread_bytes();
    }
    // A backend never reports more than it was asked for; if one did, the
    // caller must not be told of bytes outside its buffer.
    return static_cast<int>(transferred < bytes ? transferred : bytes);
}
