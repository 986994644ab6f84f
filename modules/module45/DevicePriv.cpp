/*
 * Brings up a device of one or more boards over two UDP sockets and serves its register accesses
 * and data reads. Construction parses the options, opens the sockets, builds the link and the
 * readout on them, then resets, identifies and starts the boards; a refused configuration or a
 * failed identity check throws. Afterwards register accesses and reads take the same lock, so they
 * run one at a time, and report failure by a code. A data read first polls every board's status,
 * which may raise events, and then leaves the packets to the readout.
 */
#include "modules/module45/DevicePriv.h"

#include <mutex>

#include "modules/common/ModuleCodes.h"
#include "modules/common/ModuleVersion.h"
#include "modules/module45/Log45.h"
#include "modules/module45/RegCommand.h"

namespace {

// Boards differ only in the last octet: if the first ends in 16, board 2 ends in 18. Entries from
// board_count on keep their default value.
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

Device::Priv::Priv(const char* init, EventCallback& events)
    : options_([&] {
          // Logged ahead of the parse, so the version is in the log even when the configuration is
          // refused.
          log45("UDP confirmation capable library is loaded. version %d.%d.%d", kModuleVersion.major,
                kModuleVersion.minor, kModuleVersion.patch);
          return parse_logged(init);
      }()),
      events_(events) {
    data_ = std::make_unique<UdpSocket>(options_.host, options_.data_port);
    control_ = std::make_unique<UdpSocket>(options_.host, options_.control_port);
    // The system caps socket buffers; a small one loses packets under load.
    log45("socket receive buffers granted: data %d, control %d bytes (asked %d)", data_->receive_buffer_bytes(),
          control_->receive_buffer_bytes(), UdpSocket::kBufferBytes);
    link_ = std::make_unique<RegisterLink>(*control_, *data_, board_addresses(options_), options_.board_count,
                                           options_.debug_level);
    // The readout keeps references to the options, the data socket and the link, so all three must
    // outlive it.
    readout_ = std::make_unique<DataReadout>(options_, *data_, *link_);

    link_->rset(reg_command::kAllBoards, kResetRegister, 0);
    link_->rset(reg_command::kAllBoards, kIdentityRegister, kIdentityProbe);
    link_->rset(reg_command::kAllBoards, kDataPortRegister, options_.data_port);
    // Comes before the startup write, so that a board that fails the check ends construction
    // before any board is started.
    check_identity();
    link_->rset(reg_command::kAllBoards, kStartupRegister, 255);
    if (options_.debug_level >= 1) log45("device ctor end");
}

Device::Priv::~Priv() { events_.set(nullptr, nullptr); }

// One matching answer out of the two registers is enough. A failed first read passes on the link's
// own code, while a failed second read or two wrong answers give kFailure.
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
    // With the top bit set, bits 8-15 pick the board: 0x80000203 goes to board 2. Without it the
    // write goes to all boards.
    const int board = (address & 0x80000000u) ? static_cast<int>((address >> 8) & 0xFF) : reg_command::kAllBoards;
    if (board != reg_command::kAllBoards && board >= options_.board_count) return module_code::kInvalidHandle;
    std::lock_guard<FairLock> guard(lock_);
    return link_->rset(board, address & 0xFFFF, value);
}

// Bits 8-15 name the board here without any flag bit: 0x0105 reads register 5 of board 1. The
// caller's value is written only on success.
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

// Takes no lock: the count is atomic, so it can be asked for while a read is running.
int Device::Priv::status_info(int which, int* out) {
    if (which != 0) return module_code::kStatusSelector;
    if (!out) return module_code::kFailure;
    *out = readout_->last_fifo_count();
    return 0;
}

int Device::Priv::read_data(void* buffer, unsigned size) {
    // The board headers alone must fit, or the block would run past the
    // caller's buffer.
    if (!buffer || size < DataReadout::kBoardHeaderBytes * static_cast<unsigned>(options_.board_count))
        return module_code::kInvalidHandle;
    // Held over both the poll and the read, since poll_status() takes no lock itself and the
    // readout expects its caller to hold it.
    std::lock_guard<FairLock> guard(lock_);
    const int result = poll_status();
    if (result != 0) return result;
    return readout_->read(static_cast<std::uint8_t*>(buffer), size);
}

int Device::Priv::poll_status() {
    const int boards = options_.board_count;
    std::array<std::uint32_t, kMaxBoards> status{};
    bool new_data = true;
    bool acq_state_raised = false;
    for (int j = 0; j < boards; ++j) {
        const int result = link_->rget(j, kStatusRegister, status[static_cast<size_t>(j)]);
        if (result != 0) {
            log45("ERROR: board %d (%s) did not answer the status read (%d)", j, link_->describe(j).c_str(), result);
            return result;
        }
        const std::uint32_t word = status[static_cast<size_t>(j)];
        // One board with a bit of 16-19 set, or with an unchanged low 16-bit counter, is enough to
        // withhold the new data event for all.
        if ((word & 0xF0000) != 0 || (word & 0xFFFF) == last_status_counters_[static_cast<size_t>(j)])
            new_data = false;
        // The event goes out at most once per poll, however many boards qualify: a word of
        // 0x70000012 does, as its top byte is 0x70. It may already be out when a later board's
        // failure ends the poll.
        if (!acq_state_raised && (word >> 24) >= 0x70) {
            acq_state_raised = true;
            events_.raise(module_event::kAcqState);
        }
    }
    // Counters are saved only when every board has moved on. If board 0 advances before board 1,
    // its old value stays, and its change still counts at the next poll.
    if (new_data) {
        events_.raise(module_event::kNewData);
        // Each board keeps its own counter, so that the next comparison of
        // every board is against what that board reported.
        for (int j = 0; j < boards; ++j)
            last_status_counters_[static_cast<size_t>(j)] =
                static_cast<std::uint16_t>(status[static_cast<size_t>(j)]);
    }
    // Also 0 when nothing is new, so the read goes ahead either way.
    return 0;
}
