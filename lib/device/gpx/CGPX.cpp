/*
 * Translates chip operations into register reads and writes on a shared CFPGA. Chip registers are
 * reached indirectly, through a window of data, address and command registers, and 32-bit values
 * are split into 16-bit halves. Mode flags and offset stay in memory until `start_reading` sends
 * them, so they must be set before it. The class takes no lock of its own although many operations
 * span several register calls, so callers must keep such sequences from interleaving. Failures
 * come back as an error code, false or 0, depending on the method.
 */
#include "device/gpx/CGPX.h"

#include <string>

#include "config/IConfiguration.h"
#include "core/Exception.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/DeviceKeys.h"
#include "device/fpga/CFPGA.h"
#include "device/gpx/GpxReport.h"

namespace device {

using namespace gpx_fpga;

namespace {

// Chips 0 and 1, registers 0-12: the only addresses the window can read.
bool readable(uint32_t address) { return address <= 12 || (address >= 16 && address <= 28); }

} // namespace

CGPX::CGPX(std::shared_ptr<CFPGA> fpga, const IConfiguration& config) : fpga_(std::move(fpga)) {
    const int counter = config.get_int(device::keys::kMeasurementCounter, 0);
    // Only the value 1 selects the counter read from the device. Other values get the unsupported
    // variant, and only those other than 0 are logged, so leaving the setting out is silent.
    if (counter == 1) {
        counter_ = std::make_unique<Impl>(*fpga_);
    } else {
        if (counter != 0) log1().log_ii("measure counter %d unimplemented!", counter);
        counter_ = std::make_unique<NoSupportImpl>();
    }
}

CGPX::~CGPX() = default;

bool CGPX::set(uint32_t reg, uint32_t value) const { return fpga_->reg_set(reg, value); }

bool CGPX::get(uint32_t reg, uint32_t& value) const { return fpga_->reg_get(reg, value); }

int CGPX::set_mode_words(uint32_t first, uint32_t second) {
    // The second write is skipped if the first fails; if only the second fails, the first word has
    // already been changed.
    if (!set(kModeWord1, first & 0xFFFF) || !set(kModeWord2, second & 0xFFFF)) return gpx_error::kModeWords;
    return 0;
}

void CGPX::set_mode_offset(uint16_t offset) { mode_offset = offset; }

int CGPX::set_mode(int mode, uint8_t word_bits, int time_tag) {
    // Nothing is sent to the device here. The new flags are derived from the previous ones and
    // take effect at the next `start_reading`.
    flags = gpx_start_flags(flags, mode, word_bits, time_tag);
    return 0;
}

bool CGPX::write_register(uint32_t address, uint32_t value) {
    // Address 15 bypasses the window: the low eight bits go straight to the flags register, which
    // `write_flags` writes with sixteen.
    if (address == 15) {
        if (!set(kTdcFlags, value & 0xFF)) {
            report_gpx("ERROR - Unable to set flags.");
            return false;
        }
        return true;
    }
    if (address == 8 || address == 9) {
        report_gpx("ERROR - Invalid address.");
        return false;
    }
    // The command goes last because it acts on the data and address already in place, and a failed
    // write stops the chain before it. For 0x12345678 the low half is 0x5678 and the high half
    // 0x1234.
    if (!set(kWindowLow, value & 0xFFFF) || !set(kWindowHigh, value >> 16) || !set(kWindowAddress, address) ||
        !set(kWindowCommand, kCmdWrite)) {
        report_gpx("ERROR - Unable to write.");
        return false;
    }
    return true;
}

uint32_t CGPX::read_register(uint32_t address) {
    // An unreadable address yields 0 without touching the device or reporting, so a 0 does not
    // prove that a read took place.
    if (!readable(address)) return 0;
    uint32_t low = 0;
    uint32_t high = 0;
    // The read command must precede both data reads, since it is what requests the addressed
    // register's content.
    if (!set(kWindowAddress, address) || !set(kWindowCommand, kCmdRead) || !get(kWindowLow, low) ||
        !get(kWindowHigh, high)) {
        report_gpx("ERROR - Unable to read.");
        return 0;
    }
    return low + (high << 16);
}

uint32_t CGPX::read_flags() {
    uint32_t value = 0;
    if (!get(kTdcFlags, value)) {
        report_gpx("ERROR - Unable to read.");
        return 0;
    }
    return value;
}

int CGPX::start_reading() {
    if (!set(kWindowAddress, kStartAddress)) return gpx_error::kStartAddress;
    // The sum is cut to 16 bits: 0x10005 would be written as 0x0005.
    if (!set(kStartFlags, static_cast<uint16_t>(flags + mode_offset))) return gpx_error::kStartFlags;
    if (!set(kWindowCommand, kCmdStartReading)) return gpx_error::kStartCommand;
    return 0;
}

int CGPX::set_timer(uint32_t time) {
    if (!set(kTimerLow, time & 0xFFFF) || !set(kTimerHigh, time >> 16)) return gpx_error::kTimer;
    return 0;
}

bool CGPX::read_segments(std::vector<uint16_t>& out, uint32_t count, bool alternate) {
    const uint32_t first = alternate ? kSegmentsAlternate : kSegments;
    // Each counted item covers two registers, so a count of 3 reads six in a row. If a read fails,
    // the values so far stay in `out` and the rest remain 0.
    const uint32_t total = 2 * count;
    out.assign(total, 0);
    for (uint32_t i = 0; i < total; ++i) {
        uint32_t value = 0;
        if (!get(first + i, value)) {
            report_gpx("ERROR - Unable to read segments.");
            return false;
        }
        out[i] = static_cast<uint16_t>(value & 0xFFFF);
    }
    return true;
}

bool CGPX::fire_start() {
    if (!set(kWindowCommand, kCmdFireStart)) {
        report_gpx("ERROR - Unable to fire start.");
        return false;
    }
    return true;
}

// Returns normally even on failure: an Exception from either step ends in the same report, and the
// caller is not told.
void CGPX::interrupt_timer() {
    try {
        FpgaRegisterWindow{fpga_.get(), kStartFlags}.write(flags);
        if (!fpga_->reg_set_impl(kWindowCommand, kCmdInterruptTimer))
            throw error::ConnectionLost("FPGA[57]: Could not set fpga register");
    } catch (const Exception&) {
        report_gpx("Could not interrupt timer");
    }
}

bool CGPX::set_corrections(const std::vector<uint32_t>& values) {
    // Stored before the writes, so `get_corrections` returns the requested values even if a write
    // fails; it does not ask the device.
    corrections_ = values;
    for (uint32_t i = 0; i < values.size(); ++i) {
        // Value 2, for example, occupies offsets 4 (low half) and 5 (high half).
        if (!set(kCorrections + 2 * i, values[i] & 0xFFFF) || !set(kCorrections + 2 * i + 1, values[i] >> 16)) {
            report_gpx("ERROR - Unable to set corrections.");
            return false;
        }
    }
    return true;
}

bool CGPX::get_corrections(std::vector<uint32_t>& out) {
    if (!corrections_) return false;
    out = *corrections_;
    return true;
}

bool CGPX::set_start_generator(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth) {
    // Only the fourth value is written in full, over offsets 3 and 4; the others keep just their
    // low 16 bits.
    return set(kStartGenerator, first & 0xFFFF) && set(kStartGenerator + 1, second & 0xFFFF) &&
           set(kStartGenerator + 2, third & 0xFFFF) && set(kStartGenerator + 3, fourth & 0xFFFF) &&
           set(kStartGenerator + 4, fourth >> 16) && set(kStartGenerator + 5, fifth & 0xFFFF);
}

bool CGPX::write_reg44(uint32_t value) { return set(kReg44, value & 0xFFFF); }

int CGPX::set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) {
    const bool written = set(kTimeRangeExtender, first & 0xFFFF) && set(kTimeRangeExtender + 1, first >> 16) &&
                         set(kTimeRangeExtender + 2, second & 0xFFFF) && set(kTimeRangeExtender + 3, second >> 16) &&
                         set(kTimeRangeExtender + 4, third & 0xFFFF);
    return written ? 0 : gpx_error::kTimeRangeExtender;
}

int CGPX::set_start_divider(uint32_t divider) {
    // The register holds the divider minus one, so 1 is written as 0 and 8 as 7.
    return set(kStartDivider, divider - 1) ? 0 : gpx_error::kStartDivider;
}

int CGPX::get_start_frequency(uint32_t& low, uint32_t& high) {
    return read_stable_pair(low, high, kStartFrequencyLow, "start frequency", gpx_error::kStartFrequency);
}

int CGPX::get_tag_frequency(uint32_t& low, uint32_t& high) {
    return read_stable_pair(low, high, kTagFrequencyLow, "tag frequency", gpx_error::kTagFrequency);
}

bool CGPX::write_flags(uint32_t value) { return set(kTdcFlags, value & 0xFFFF); }

uint32_t CGPX::get_start_measure_counter() { return counter_->extract(); }

// Reads both halves twice and accepts them only if the passes agree, as the counter may move
// between reads. Going from 0x0001FFFF to 0x00020000, one pass could combine low 0xFFFF with high
// 2; the next pass then sees low 0 and forces another attempt. The outputs are written only on
// success.
int CGPX::read_stable_pair(uint32_t& low, uint32_t& high, uint32_t reg, const char* name, int error) {
    // A counter that never settles must not hold the caller (the device lock)
    // forever; after the attempts the read counts as failed.
    for (int attempt = 0; attempt < kStablePairAttempts; ++attempt) {
        uint32_t low1 = 0;
        uint32_t high1 = 0;
        uint32_t low2 = 0;
        uint32_t high2 = 0;
        if (!get(reg, low1) || !get(reg + 1, high1) || !get(reg, low2) || !get(reg + 1, high2)) {
            report_gpx((std::string("ERROR - Unable to read ") + name).c_str());
            return error;
        }
        if (low1 == low2 && high1 == high2) {
            low = low1;
            high = high1;
            return 0;
        }
    }
    report_gpx((std::string("ERROR - Unstable ") + name).c_str());
    return error;
}

uint32_t CGPX::Impl::extract() {
    uint32_t value = 0;
    return fpga_.reg_get_checked(value, kStartMeasureCounter);
}

} // namespace device
