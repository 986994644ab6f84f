/*
 * Stands in for the chip by storing register writes in two maps, one for the FPGA and one for the
 * GPX, and answering reads from them or with fixed values. Writes to the FPGA map go through
 * set_fpga, which locks and cuts to 16 bits, or fill the map directly where the mutex is already
 * held. Wider values are split over neighbouring registers, low half first. start_reading and
 * interrupt_timer also call the current listener, which is how the simulated data flow learns of
 * them.
 */
#include "device/sim/GpxDummy.h"

#include <chrono>
#include <thread>

#include "core/Log1.h"

namespace device {

namespace {

constexpr uint32_t kLastGpxAddress = 31;
constexpr uint32_t kLargestGpxValue = 0x0FFFFFFF;
constexpr uint32_t kFlagsAddress = 15;
// Bit of the flags word that resets the chips.
constexpr uint32_t kResetBit = 0x2;
// A chip's register 0 as it reads after a successful reset.
constexpr uint32_t kChipAliveAnswer = 128;

} // namespace

// Starting with the empty listener keeps the pointer non-null, so start_reading and
// interrupt_timer can call through it unchecked.
CGPX_Dummy::CGPX_Dummy(int, const std::string&) : listener_(&empty_listener_) {}

int CGPX_Dummy::set_mode(int mode, uint8_t word_bits, int time_tag) {
    // The simulation knows no time tag 7.
    return InertGpx::set_mode(mode, word_bits, time_tag == 7 ? 0 : time_tag);
}

bool CGPX_Dummy::write_register(uint32_t address, uint32_t value) {
    // Both limits are checked before anything is stored, so a refused write leaves the maps as
    // they were.
    if (address > kLastGpxAddress || value > kLargestGpxValue) return false;
    if (address == kFlagsAddress) {
        std::lock_guard<std::mutex> lock(registers_mutex_);
        // Only the low 8 bits are kept: 0x102 is stored as 0x02 and still resets, since bit 0x2 is
        // set. The reset empties the GPX map alone; FPGA registers and corrections stay.
        fpga_registers_[gpx_fpga::kTdcFlags] = static_cast<uint16_t>(value & 0xFF);
        if (value & kResetBit) gpx_registers_.clear();
        return true;
    }
    if (address == 8 || address == 9) {
        log_stream_report("GPX", "ERROR - Invalid address.");
        return false;
    }
    std::lock_guard<std::mutex> lock(registers_mutex_);
    gpx_registers_[static_cast<uint16_t>(address)] = value;
    return true;
}

uint32_t CGPX_Dummy::read_register(uint32_t address) {
    if (address == 13 || address == 14 || address == 15) return 0;
    // Holds for 0 and also for 16, whose low four bits are 0. A value written there is stored, but
    // only gpx_register shows it.
    if ((address & 0xF) == 0) return kChipAliveAnswer;
    return gpx_register(address);
}

int CGPX_Dummy::start_reading() {
    // A real start takes at least this long on the wire.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    set_fpga(gpx_fpga::kWindowAddress, gpx_fpga::kStartAddress);
    set_fpga(gpx_fpga::kStartFlags, static_cast<uint16_t>(flags + mode_offset));
    set_fpga(gpx_fpga::kWindowCommand, gpx_fpga::kCmdStartReading);
    // Called last, when the start registers are already set, and with the mutex free, so the
    // listener may read registers.
    listener_.load()->start();
    return 0;
}

int CGPX_Dummy::set_timer(uint32_t time) {
    set_fpga(gpx_fpga::kTimerLow, time);
    set_fpga(gpx_fpga::kTimerHigh, time >> 16);
    return 0;
}

bool CGPX_Dummy::fire_start() {
    set_fpga(gpx_fpga::kWindowCommand, gpx_fpga::kCmdFireStart);
    return true;
}

void CGPX_Dummy::interrupt_timer() { listener_.load()->interrupt(); }

bool CGPX_Dummy::set_corrections(const std::vector<uint32_t>& values) {
    std::lock_guard<std::mutex> lock(registers_mutex_);
    correction_count_ = values.size();
    for (size_t i = 0; i < values.size(); ++i) {
        // Correction i takes two registers, the low 16 bits at offset 2i and the high 7 at 2i + 1.
        // 0x812345 is stored as 0x2345 and 0x01, and so reads back as 0x012345.
        const uint32_t reg = gpx_fpga::kCorrections + 2 * static_cast<uint32_t>(i);
        fpga_registers_[reg] = static_cast<uint16_t>(values[i] & 0xFFFF);
        // The correction registers hold 23 bits.
        fpga_registers_[reg + 1] = static_cast<uint16_t>((values[i] >> 16) & 0x7F);
    }
    return true;
}

bool CGPX_Dummy::get_corrections(std::vector<uint32_t>& out) {
    std::lock_guard<std::mutex> lock(registers_mutex_);
    out.clear();
    out.reserve(correction_count_);
    for (uint64_t i = 0; i < correction_count_; ++i) {
        const uint32_t reg = gpx_fpga::kCorrections + 2 * static_cast<uint32_t>(i);
        // Uses get_fpga because fpga_register would lock the non-recursive mutex a second time.
        out.push_back(static_cast<uint32_t>(get_fpga(reg + 1)) << 16 | get_fpga(reg));
    }
    return true;
}

bool CGPX_Dummy::set_start_generator(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                                     uint32_t fifth) {
    const uint32_t base = gpx_fpga::kStartGenerator;
    set_fpga(base + 0, first);
    set_fpga(base + 1, second);
    set_fpga(base + 2, third);
    // Only the fourth value spans two registers; the others keep just their low 16 bits.
    set_fpga(base + 3, fourth);
    set_fpga(base + 4, fourth >> 16);
    set_fpga(base + 5, fifth);
    return true;
}

bool CGPX_Dummy::write_reg44(uint32_t value) {
    set_fpga(gpx_fpga::kReg44, value);
    return true;
}

int CGPX_Dummy::set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) {
    const uint32_t base = gpx_fpga::kTimeRangeExtender;
    set_fpga(base + 0, first);
    set_fpga(base + 1, first >> 16);
    set_fpga(base + 2, second);
    set_fpga(base + 3, second >> 16);
    set_fpga(base + 4, third);
    return 0;
}

bool CGPX_Dummy::write_flags(uint32_t value) {
    // Same entry as GPX address 15 writes, but 16 bits wide and without acting on the reset bit.
    set_fpga(gpx_fpga::kTdcFlags, value);
    return true;
}

void CGPX_Dummy::set_listener(CGPX_Dummy_::iFpgaIterationsListener* listener) {
    listener_.store(listener ? listener : &empty_listener_);
}

void CGPX_Dummy::set_iterations(int count) { iterations_ = count; }

void CGPX_Dummy::remove_listener(const CGPX_Dummy_::iFpgaIterationsListener* listener) {
    CGPX_Dummy_::iFpgaIterationsListener* current = listener_.load();
    // The exchange succeeds only if the listener is still the one compared, so one set meanwhile
    // by another thread is not displaced.
    if (current == listener) listener_.compare_exchange_strong(current, &empty_listener_);
}

uint16_t CGPX_Dummy::fpga_register(uint32_t reg) const {
    std::lock_guard<std::mutex> lock(registers_mutex_);
    return get_fpga(reg);
}

uint32_t CGPX_Dummy::gpx_register(uint32_t address) const {
    std::lock_guard<std::mutex> lock(registers_mutex_);
    auto it = gpx_registers_.find(static_cast<uint16_t>(address));
    return it == gpx_registers_.end() ? 0 : it->second;
}

void CGPX_Dummy::set_fpga(uint32_t reg, uint32_t value) {
    // Locks for itself, so it must not be called with the mutex held.
    std::lock_guard<std::mutex> lock(registers_mutex_);
    fpga_registers_[reg] = static_cast<uint16_t>(value & 0xFFFF);
}

// Takes no lock; the caller must hold the mutex.
uint16_t CGPX_Dummy::get_fpga(uint32_t reg) const {
    auto it = fpga_registers_.find(reg);
    return it == fpga_registers_.end() ? 0 : it->second;
}

} // namespace device
