/*
 * Reaches the chips through a per-board register window: an address is split into board and local
 * address, the local address is placed in the window, and a command register then triggers the
 * transfer. The constructor derives the board geometry from the configuration, and both the
 * address split and the spread of corrections depend on it. Since chips per board and channels per
 * board come out as at least 1, later code can divide by them. Register access goes through the
 * base class helpers set and get, and a refused access becomes a report or an error result.
 */
#include "device/gpx/Gpx32Reg.h"

#include <algorithm>

#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "config/ReadNow.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/DeviceKeys.h"
#include "device/fpga/CFPGA.h"
#include "device/gpx/GpxRegisterImage.h"
#include "device/gpx/GpxReport.h"

namespace device {

using namespace gpx_fpga;

namespace {

uint32_t board_write(uint32_t board, uint32_t reg) { return 0x80000000u | (board << 8) | reg; }
uint32_t board_read(uint32_t board, uint32_t reg) { return (board << 8) | reg; }

} // namespace

// Counts up to the highest set bit, not the number of set bits: mask 5 (binary 101) gives 3
// boards, the same as mask 7.
uint32_t subdevice_board_count(int64_t mask) {
    uint32_t bits = 0;
    for (uint64_t rest = mask < 1 ? 0 : static_cast<uint64_t>(mask); rest != 0; rest >>= 1) ++bits;
    return bits;
}

Gpx32Reg::Gpx32Reg(std::shared_ptr<CFPGA> fpga, const IConfiguration& config) : CGPX(std::move(fpga), config) {
    duplication_ = config.get_bool(device::keys::kChannelDuplication, false) ? 2 : 1;
    // Defaults to 2 chips here; the typed view gives 0 or falls back to TDC:One_Gpx.
    // A negative or absurd chip count must not overflow the board arithmetic
    // below (16 * chips per board is a divisor).
    const uint32_t chips =
        std::min(static_cast<uint32_t>(config::read_now<int>(config, config::keys::tdc::kGpxCount, 2)), kMaxGpxChips);
    board_count_ = subdevice_board_count(config::read_now(config, config::keys::tdc::kSubdeviceMask));
    if (board_count_ == 0) throw error::Parameter("Gpx32Reg[34]: TDC:SubdeviceMask names no board");

    // Rounds down but never below 1: 4 chips on 2 boards give 2 per board, and 1 chip on 2 boards
    // still gives 1.
    gpx_per_board_ = std::max(chips / board_count_, 1u);
    log1().log_d2("GPX count per board = %d\n", static_cast<int>(gpx_per_board_));
    // With 2 chips per board, mode "I" gives 16 channels; another mode gives 4, or 8 with
    // duplication.
    channels_per_board_ = config::read_now<std::string>(config, config::keys::tdc::kGPXMode, "R") == "I"
                              ? gpx_per_board_ * 8
                              : gpx_per_board_ * duplication_ * 2;
    log1().log_d2("channel count per board = %d\n", static_cast<int>(channels_per_board_));
}

// With 2 chips per board the span is 32, so address 37 becomes board 1, local address 5.
Gpx32Reg::BoardAddress Gpx32Reg::split(uint32_t address) const {
    const uint32_t board_span = 16 * gpx_per_board_;
    return {(address / board_span) & 0xFF, address % board_span};
}

bool Gpx32Reg::write_register(uint32_t address, uint32_t value) {
    const BoardAddress at = split(address);
    if (at.address == 15) {
        if (!set(board_write(at.board, kTdcFlags), value & 0xFF)) {
            report_gpx("ERROR - Unable to set flags.");
            return false;
        }
        return true;
    }
    if (at.address == 8 || at.address == 9) {
        report_gpx("ERROR - Invalid address.");
        return false;
    }
    // Value and address must be in the window before the command is issued. The && chain stops at
    // the first refusal, so the command never runs on a half-filled window.
    if (!set(board_write(at.board, kWindowLow), value) || !set(board_write(at.board, kWindowAddress), at.address) ||
        !set(board_write(at.board, kWindowCommand), kCmdWrite)) {
        report_gpx("ERROR - Unable to write.");
        return false;
    }
    return true;
}

// Addresses 13 to 15 give 0 without touching the hardware. A failed read also gives 0, so only the
// report tells it from a real zero.
uint32_t Gpx32Reg::read_register(uint32_t address) {
    const BoardAddress at = split(address);
    if (at.address >= 13 && at.address <= 15) return 0;
    uint32_t value = 0;
    if (!set(board_write(at.board, kWindowAddress), at.address) ||
        !set(board_write(at.board, kWindowCommand), kCmdRead) || !get(board_read(at.board, kWindowLow), value)) {
        report_gpx("ERROR - Unable to read.");
        return 0;
    }
    return value;
}

int Gpx32Reg::set_timer(uint32_t time) { return set(kTimerLow, time) ? 0 : gpx_error::kTimer; }

bool Gpx32Reg::set_corrections(const std::vector<uint32_t>& values) {
    for (uint32_t i = 0; i < values.size(); ++i) {
        const uint32_t board = i / channels_per_board_;
        if (board >= board_count_) return true;
        // With 4 channels per board, value 5 goes to board 1, channel 1, which is 0x80000000 |
        // (0x100 + kCorrections + 1).
        const uint32_t reg = 0x80000000u | ((board << 8) + kCorrections + i % channels_per_board_);
        if (!set(reg, values[i])) {
            report_gpx("ERROR - Unable to set corrections.");
            return false;
        }
    }
    return true;
}

bool Gpx32Reg::get_corrections(std::vector<uint32_t>&) { return false; }

int Gpx32Reg::set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) {
    // Writing stops at the first refused register, and values already written stay in place.
    const bool written = set(kTimeRangeExtender, first) && set(kTimeRangeExtender + 2, second) &&
                         set(kTimeRangeExtender + 4, third & 0xFFFF);
    return written ? 0 : gpx_error::kTimeRangeExtender;
}

bool Gpx32Reg::write_flags(uint32_t value) { return set(kBoardFlags, value & 0xFFFF); }

} // namespace device
