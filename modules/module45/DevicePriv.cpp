#include "modules/module45/DevicePriv.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "modules/common/ModuleCodes.h"
#include "modules/common/ModuleVersion.h"
#include "modules/module45/Log45.h"
#include "modules/module45/RegCommand.h"

namespace {

// Data packets: id, packet number, board index, type, then the payload.
constexpr int kPacketHeaderBytes = 10;
constexpr int kPacketFullBytes = 1034;
constexpr std::uint8_t kData1 = 0xAB;
constexpr std::uint8_t kData2 = 0xAC;
constexpr std::uint8_t kResentData1 = 0xBB;
constexpr std::uint8_t kResentData2 = 0xBC;
constexpr std::uint8_t kEndMarker = 0xAD;
constexpr std::uint8_t kResentEndMarker = 0xBD;

// The control-sign word that opens each board's part of a block.
constexpr std::uint32_t kBoardHeaderSign = 0xFFFFFFF2;
constexpr std::uint32_t kBoardHeaderBytes = 8;

// Waits for data packets: the first wait of a call, and every wait after
// one timed out; the fourth time-out ends the call.
constexpr int kFirstDataWaitMs = 100;
constexpr int kLaterDataWaitMs = 1000;
constexpr int kMaxDataTimeouts = 4;

void put_le32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<DeviceAddress, RegisterLink::kMaxBoards> board_addresses(const Options45& options) {
    std::array<DeviceAddress, RegisterLink::kMaxBoards> boards{};
    for (int i = 0; i < options.board_count; ++i) {
        auto& board = boards[static_cast<size_t>(i)];
        board.ip = options.first_board;
        board.ip[3] = static_cast<std::uint8_t>(options.first_board[3] + i);
        board.port = RegisterLink::kBoardPort;
    }
    return boards;
}

Options45 parse_logged(const char* init) {
    try {
        return parse_options45(init);
    } catch (const ConfigError& refused) {
        log45("DevicePriv[63]: error while parsing serial number");
        log45("%s", refused.what());
        throw ModuleError(refused.code());
    }
}

} // namespace

// What one read_data call keeps per board, and what it dropped.
struct Device::Priv::Readout {
    int boards = 0;
    std::array<std::uint32_t, kMaxBoards> requested{}; // n
    std::array<std::uint32_t, kMaxBoards> expected{};  // packets the board reported and was asked for
    std::array<std::uint32_t, kMaxBoards> data_offset{};
    // The word of each board's data request, which its packets carry.
    std::array<std::uint16_t, kMaxBoards> request_word{};
    std::array<bool, kMaxBoards> finished{};
    long datagram_budget = 0;
    unsigned stale = 0;        // of an earlier request
    unsigned out_of_range = 0; // numbered beyond the request, or cut short
    unsigned foreign = 0;      // from no board of this detector, or no packet at all
};

Device::Priv::Priv(const char* init, EventCallback& events)
    : options_([&] {
          log45("UDP confirmation capable library is loaded. version %d.%d.%d", kModuleVersion.major,
                kModuleVersion.minor, kModuleVersion.patch);
          return parse_logged(init);
      }()),
      events_(events),
      receptions_(std::make_unique<std::uint8_t[]>(static_cast<size_t>(kMaxBoards) * kPacketNumbers)),
      placed_(std::make_unique<std::uint8_t[]>(static_cast<size_t>(kMaxBoards) * kMaxPacketsPerBoard)) {
    data_ = std::make_unique<UdpSocket>(options_.host, options_.data_port);
    control_ = std::make_unique<UdpSocket>(options_.host, options_.control_port);
    // The system caps socket buffers; a small one loses packets under load.
    log45("socket receive buffers granted: data %d, control %d bytes (asked %d)", data_->receive_buffer_bytes(),
          control_->receive_buffer_bytes(), UdpSocket::kBufferBytes);
    link_ = std::make_unique<RegisterLink>(*control_, *data_, board_addresses(options_), options_.board_count,
                                           options_.debug_level);

    link_->rset(reg_command::kAllBoards, kResetRegister, 0);
    link_->rset(reg_command::kAllBoards, kIdentityRegister, kIdentityProbe);
    link_->rset(reg_command::kAllBoards, kDataPortRegister, options_.data_port);
    check_identity();
    link_->rset(reg_command::kAllBoards, kStartupRegister, 255);
    if (options_.debug_level >= 1) log45("device ctor end");
}

Device::Priv::~Priv() { events_.set(nullptr, nullptr); }

void Device::Priv::check_identity() {
    for (int board = 0; board < options_.board_count; ++board) {
        std::lock_guard<FairLock> guard(lock_);
        std::uint32_t first = 0;
        int result = link_->rget(board, kResetRegister, first);
        if (result != 0) {
            if (options_.debug_level >= 1) log45("DevicePriv[87]: error during Device::Priv::Priv constructor");
            throw ModuleError(result);
        }
        std::uint32_t second = 0;
        result = link_->rget(board, kIdentityRegister, second);
        if (result != 0 || (first != kIdentityAnswer && second != kIdentityAnswer)) {
            if (options_.debug_level >= 1) log45("DevicePriv[95]: error during Device::Priv::Priv constructor");
            throw ModuleError(module_code::kFailure);
        }
    }
}

int Device::Priv::fpga_init(const char*) { return 0; }

int Device::Priv::fpga_reset() {
    reg_set(kResetRegister, 0);
    link_->request_resend();
    return 0;
}

int Device::Priv::reg_set(unsigned address, unsigned value) {
    if (options_.report_register_writes) log45("reg_set(%u, %u);", address, value);
    const int board = (address & 0x80000000u) ? static_cast<int>((address >> 8) & 0xFF) : reg_command::kAllBoards;
    if (board != reg_command::kAllBoards && board >= options_.board_count) return module_code::kInvalidHandle;
    std::lock_guard<FairLock> guard(lock_);
    return link_->rset(board, address & 0xFFFF, value);
}

int Device::Priv::reg_get(unsigned address, unsigned* value) {
    if (!value) return module_code::kFailure;
    const int board = static_cast<int>((address >> 8) & 0xFF);
    if (board >= options_.board_count) return module_code::kInvalidHandle;
    std::lock_guard<FairLock> guard(lock_);
    std::uint32_t read = 0;
    const int result = link_->rget(board, address & 0xFF, read);
    if (result == 0) *value = read;
    return result;
}

int Device::Priv::status_info(int which, int* out) {
    if (which != 0) return module_code::kStatusSelector;
    if (!out) return module_code::kFailure;
    *out = last_fifo_count_;
    return 0;
}

int Device::Priv::read_data(void* buffer, unsigned size) {
    // The board headers alone must fit, or the block would run past the
    // caller's buffer.
    if (!buffer || size < kBoardHeaderBytes * static_cast<unsigned>(options_.board_count))
        return module_code::kInvalidHandle;
    std::lock_guard<FairLock> guard(lock_);
    return read_locked(static_cast<std::uint8_t*>(buffer), size);
}

int Device::Priv::poll_status() {
    const int boards = options_.board_count;
    std::array<std::uint32_t, kMaxBoards> status{};
    bool new_data = true;
    bool acq_state_raised = false;
    for (int j = 0; j < boards; ++j) {
        const int result = link_->rget(j, kStatusRegister, status[static_cast<size_t>(j)]);
        if (result != 0) return result;
        const std::uint32_t word = status[static_cast<size_t>(j)];
        if ((word & 0xF0000) != 0 || (word & 0xFFFF) == last_status_counters_[static_cast<size_t>(j)])
            new_data = false;
        if (!acq_state_raised && (word >> 24) >= 0x70) {
            acq_state_raised = true;
            events_.raise(module_event::kAcqState);
        }
    }
    if (new_data) {
        events_.raise(module_event::kNewData);
        // Each board keeps its own counter, so that the next comparison of
        // every board is against what that board reported.
        for (int j = 0; j < boards; ++j)
            last_status_counters_[static_cast<size_t>(j)] =
                static_cast<std::uint16_t>(status[static_cast<size_t>(j)]);
    }
    return 0;
}

int Device::Priv::read_locked(std::uint8_t* buffer, unsigned size) {
    int result = poll_status();
    if (result != 0) return result;

    Readout readout;
    readout.boards = options_.board_count;
    const auto boards = static_cast<unsigned>(readout.boards);
    const std::uint32_t limit =
        std::min<std::uint32_t>((size - kBoardHeaderBytes * boards) / boards / kPacketBytes, kMaxPacketsPerBoard);
    std::uint32_t offset = 0;
    int fifo_total = 0;
    for (int i = 0; i < readout.boards; ++i) {
        std::uint32_t packets = 0;
        result = link_->rget(i, kFifoCountRegister, packets);
        if (result != 0) return result;
        if (options_.fifo_report_threshold != 0 && packets > options_.fifo_report_threshold)
            log45("pkts_in_fifo[%d] = %u", i, packets);
        fifo_total = static_cast<int>(std::min<std::uint32_t>(packets, 0x7FFFFFFF));
        const auto b = static_cast<size_t>(i);
        readout.requested[b] = std::min(std::max<std::uint32_t>(packets, 1), limit);
        readout.expected[b] = std::min(packets, readout.requested[b]);
        readout.data_offset[b] = offset + kBoardHeaderBytes;
        offset += kBoardHeaderBytes + kPacketBytes * readout.requested[b];
        readout.datagram_budget += 16L * readout.requested[b] + 4096;
        std::memset(&receptions_[b * kPacketNumbers], 0, kPacketNumbers);
        std::memset(&placed_[b * kMaxPacketsPerBoard], 0, readout.requested[b]);
    }
    last_fifo_count_ = fifo_total;

    result = request_data(readout);
    if (result == 0) result = receive_packets(readout, buffer);
    if (readout.stale != 0 || readout.out_of_range != 0 || readout.foreign != 0)
        log45("ERROR: read dropped %u stale, %u out-of-range and %u foreign datagrams", readout.stale,
              readout.out_of_range, readout.foreign);
    if (result != 0) return result;

    report_receptions(readout);
    if (packets_lost(readout)) return module_code::kDataLost;
    return static_cast<int>(pack_block(readout, buffer));
}

int Device::Priv::request_data(Readout& readout) {
    // Whatever waits on the data socket now answers an earlier request: a
    // late end marker would end this read early, a late packet would take
    // the place of this request's.
    readout.stale += data_->drain();
    for (int i = 0; i < readout.boards; ++i) {
        const auto b = static_cast<size_t>(i);
        const int result = link_->rset(i, reg_command::kDataRequest, readout.requested[b]);
        if (result != 0) return result;
        readout.request_word[b] = link_->data_request_word(i);
    }
    return 0;
}

int Device::Priv::receive_packets(Readout& readout, std::uint8_t* buffer) {
    int timeouts = 0;
    long datagrams = 0;
    const auto all_finished = [&] {
        for (int i = 0; i < readout.boards; ++i)
            if (!readout.finished[static_cast<size_t>(i)]) return false;
        return true;
    };
    while (!all_finished()) {
        const int wait_ms = timeouts == 0 ? kFirstDataWaitMs : kLaterDataWaitMs;
        const auto deadline = UdpSocket::Clock::now() + std::chrono::milliseconds(wait_ms);
        const int received = data_->receive_until(deadline, *batch_);
        if (received < 0) {
            ++timeouts;
            if (timeouts == 1) link_->request_resend();
            if (timeouts == kMaxDataTimeouts) {
                log45("exception while data_skt_->recv(src,packet,1000)");
                std::uint32_t status = 0;
                link_->rget(0, kStatusRegister, status);
                log45("acq_state = %x", status);
                return module_code::kTimeout;
            }
            continue;
        }
        for (int i = 0; i < received; ++i) {
            const int length = batch_->length(i);
            if (options_.debug_level >= 3) log45("data_skt_->recv returned normally. packetsize = %d", length);
            handle_datagram(readout, buffer, batch_->bytes(i), length, batch_->sender(i));
        }
        link_->flush_acknowledges();
        // Packets without an end, or a stream of strays, end the call too.
        datagrams += received;
        if (datagrams > readout.datagram_budget) {
            log45("ERROR: too many datagrams without the end of the data, read abandoned");
            return module_code::kTimeout;
        }
    }
    return 0;
}

void Device::Priv::handle_datagram(Readout& readout, std::uint8_t* buffer, const std::uint8_t* packet, int length,
                                   const DeviceAddress& from) {
    if (length < kPacketHeaderBytes) {
        ++readout.foreign;
        return;
    }
    const int board = packet[6];
    // Data count only from the board that the packet names.
    if (board >= readout.boards || from != link_->board(board)) {
        ++readout.foreign;
        return;
    }
    const std::uint16_t id = reg_command::get_le16(&packet[0]);
    link_->acknowledge_later(board, id);

    const auto b = static_cast<size_t>(board);
    const std::uint8_t type = packet[8];
    const bool data = type == kData1 || type == kData2 || type == kResentData1 || type == kResentData2;
    const bool end = type == kEndMarker || type == kResentEndMarker;
    if (!data && !end) return;
    if (reg_command::get_le16(&packet[2]) != readout.request_word[b]) {
        ++readout.stale;
        return;
    }
    const std::uint16_t number = reg_command::get_le16(&packet[4]);
    switch (type) {
    case kResentData1:
    case kResentData2:
        if (options_.debug_level >= 1) report45("resent packet[%d] buf %d\n", board, id & 0xFFF);
        [[fallthrough]];
    case kData1:
    case kData2:
        if (number < kPacketNumbers) {
            auto& count = receptions_[b * kPacketNumbers + number];
            if (count < 255) ++count;
        }
        if (length != kPacketFullBytes || number >= readout.requested[b]) {
            ++readout.out_of_range;
            break;
        }
        std::memcpy(buffer + readout.data_offset[b] + kPacketBytes * number, packet + kPacketHeaderBytes,
                    kPacketBytes);
        placed_[b * kMaxPacketsPerBoard + number] = 1;
        break;
    case kResentEndMarker:
        if (number == last_end_markers_[b]) break;
        [[fallthrough]];
    case kEndMarker:
        last_end_markers_[b] = number;
        readout.finished[b] = true;
        break;
    default: break;
    }
}

void Device::Priv::report_receptions(const Readout& readout) const {
    if (options_.debug_level < 1) return;
    for (int j = 0; j < readout.boards; ++j) {
        const auto b = static_cast<size_t>(j);
        for (std::uint32_t k = 0; k < readout.requested[b]; ++k) {
            const int count = receptions_[b * kPacketNumbers + k];
            if (count != 1) report45("+++ pkts[%d][%u] = %d\n", j, k, count);
        }
    }
}

bool Device::Priv::packets_lost(const Readout& readout) const {
    bool lost = false;
    for (int i = 0; i < readout.boards; ++i) {
        const auto b = static_cast<size_t>(i);
        std::uint32_t missing = 0;
        for (std::uint32_t k = 0; k < readout.expected[b]; ++k) missing += placed_[b * kMaxPacketsPerBoard + k] == 0;
        if (missing == 0) continue;
        log45("ERROR: board %d: %u of %u packets did not arrive", i, missing, readout.expected[b]);
        lost = true;
    }
    return lost;
}

unsigned Device::Priv::pack_block(const Readout& readout, std::uint8_t* buffer) {
    // A board may send fewer packets than it was asked for (it had fewer
    // than the request): each board's packets are moved together behind
    // its header, and the block ends after the last one.
    std::uint32_t out = 0;
    for (int i = 0; i < readout.boards; ++i) {
        const auto b = static_cast<size_t>(i);
        put_le32(buffer + out, kBoardHeaderSign);
        put_le32(buffer + out + 4, static_cast<std::uint32_t>(i));
        out += kBoardHeaderBytes;
        for (std::uint32_t k = 0; k < readout.requested[b]; ++k) {
            if (!placed_[b * kMaxPacketsPerBoard + k]) continue;
            std::uint8_t* from = buffer + readout.data_offset[b] + kPacketBytes * k;
            if (from != buffer + out) std::memmove(buffer + out, from, kPacketBytes);
            out += kPacketBytes;
        }
    }
    return out;
}
