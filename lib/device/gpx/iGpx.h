#pragma once

#include <cstdint>
#include <vector>

namespace device {

// Access to the TDC-GPX chips behind the FPGA, and to the FPGA functions that
// belong to them: acquisition timer, start generator, corrections and
// frequency counters. A chip register is never reached directly: the value
// and the GPX address go into FPGA registers and a command makes the FPGA
// carry out the transfer.
//
// A GPX address is chip index * 16 + the chip's register number (0-15);
// address 15 of a chip is not a chip register but the TDC flags word.
//
// Implementations: CGPX (16-bit FPGA registers), Gpx32Reg (32-bit registers,
// several boards) and the simulated GPX. No lock is taken here; register
// access is serialised by the CFPGA implementation.
class iGpx {
public:
    // Start flags word, set by set_mode.
    uint16_t flags = 0;
    // Added to `flags` when reading starts, set by set_mode_offset.
    uint16_t mode_offset = 0;

    iGpx() = default;
    iGpx(const iGpx&) = delete;
    iGpx& operator=(const iGpx&) = delete;
    virtual ~iGpx() = default;

    // The two 16-bit mode setting words (FPGA registers 24, 25).
    // 0, or -49 at the first refused write.
    virtual int set_mode_words(uint32_t first, uint32_t second) = 0;

    virtual void set_mode_offset(uint16_t offset) = 0;

    // Read-out mode 0-4, stream word width in bits (32 or 64) and the
    // TDC:TimeTag value; see gpx_start_flags. Returns 0.
    virtual int set_mode(int mode, uint8_t word_bits, int time_tag) = 0;

    // False (and reported) when the register cannot be written.
    virtual bool write_register(uint32_t address, uint32_t value) = 0;
    // 0 for an address that cannot be read, or when the read fails.
    virtual uint32_t read_register(uint32_t address) = 0;

    // TDC status flags; 0 when they cannot be read.
    virtual uint32_t read_flags() = 0;

    // Starts the acquisition: 0, or -60/-61/-62 by the refused step.
    virtual int start_reading() = 0;

    // Measurement time; 0 or -63.
    virtual int set_timer(uint32_t time) = 0;

    // Reads 2 * count segment values into `out` (resized to 2 * count).
    virtual bool read_segments(std::vector<uint16_t>& out, uint32_t count, bool alternate) = 0;

    virtual bool fire_start() = 0;

    // Stops the acquisition timer; failures are only reported.
    virtual void interrupt_timer() = 0;

    // One correction value per channel.
    virtual bool set_corrections(const std::vector<uint32_t>& values) = 0;
    // The corrections last set; false when none are known.
    virtual bool get_corrections(std::vector<uint32_t>& out) = 0;

    // Simulated start generator (FPGA registers 50-55).
    virtual bool set_start_generator(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                                     uint32_t fifth) = 0;

    virtual bool write_reg44(uint32_t value) = 0;

    // 0 or -64.
    virtual int set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) = 0;

    // 0 or -65.
    virtual int set_start_divider(uint32_t divider) = 0;

    // Counter pairs; 0, or -67 (start) / -120 (tag) when a read fails.
    virtual int get_start_frequency(uint32_t& low, uint32_t& high) = 0;
    virtual int get_tag_frequency(uint32_t& low, uint32_t& high) = 0;

    // TDC flags word.
    virtual bool write_flags(uint32_t value) = 0;

    // 0xFFFFFFFF when the firmware has no measurement counter.
    virtual uint32_t get_start_measure_counter() = 0;
};

// Start flags for a read-out mode. Modes 0-4 select 0, 8, 24, 32 or 40 in
// place of `current`; any other mode keeps `current`. A 32-bit word width
// adds 0x100. Time tags 1-7 add 0x400, 0x200, 0x800, 0x600, 0xC00, 0xA00,
// 0xE00; any other value adds nothing.
uint16_t gpx_start_flags(uint16_t current, int mode, uint8_t word_bits, int time_tag);

// FPGA registers and window commands of the GPX access.
namespace gpx_fpga {
constexpr uint32_t kWindowLow = 16;     // data bits 0-15 (all 32 bits on 32-bit registers)
constexpr uint32_t kWindowHigh = 17;    // data bits 16-31
constexpr uint32_t kWindowAddress = 20; // GPX address; 9 before a start
constexpr uint32_t kWindowCommand = 21;
constexpr uint32_t kStartFlags = 22;
constexpr uint32_t kModeWord1 = 24;
constexpr uint32_t kModeWord2 = 25;
constexpr uint32_t kTdcFlags = 30;
constexpr uint32_t kTimerLow = 32;
constexpr uint32_t kTimerHigh = 33;
constexpr uint32_t kStartFrequencyLow = 40;
constexpr uint32_t kTagFrequencyLow = 42;
constexpr uint32_t kReg44 = 44;
constexpr uint32_t kStartMeasureCounter = 46;
constexpr uint32_t kStartDivider = 47;
constexpr uint32_t kStartGenerator = 50;    // 50-55
constexpr uint32_t kTimeRangeExtender = 59; // 59-63
constexpr uint32_t kCorrections = 64;       // written from 64 upwards
constexpr uint32_t kSegments = 64;          // read from 64 upwards
constexpr uint32_t kSegmentsAlternate = 96; // read from 96 upwards
// TDC flags of a multi-board device (board field 255, register 30).
constexpr uint32_t kBoardFlags = 0xFF1E;

constexpr uint32_t kCmdWrite = 1;
constexpr uint32_t kCmdRead = 2;
constexpr uint32_t kCmdStartReading = 4;
constexpr uint32_t kCmdFireStart = 64;
constexpr uint32_t kCmdInterruptTimer = 128;

// Value of the address register before a start.
constexpr uint32_t kStartAddress = 9;
} // namespace gpx_fpga

// Fixed results of the GPX operations; the device object raises or returns
// them.
namespace gpx_error {
constexpr int kModeWords = -49;
constexpr int kStartAddress = -60;
constexpr int kStartFlags = -61;
constexpr int kStartCommand = -62;
constexpr int kTimer = -63;
constexpr int kTimeRangeExtender = -64;
constexpr int kStartDivider = -65;
constexpr int kStartFrequency = -67;
constexpr int kTagFrequency = -120;
} // namespace gpx_error

} // namespace device
