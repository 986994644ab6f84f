#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/gpx/CGPX.h"

namespace device {

// GPX access for firmware with 32-bit FPGA registers and one or more boards.
// A GPX address is split into a board and an address within the board; board
// registers are written at 0x80000000 | (board << 8) | register and read at
// (board << 8) | register.
class Gpx32Reg : public CGPX {
public:
    // Reads TDC:ChannelDuplication, TDC:GpxCount, TDC:SubdeviceMask and
    // TDC:GPX_Mode. A subdevice mask below 1 names no board and raises
    // error::Parameter.
    Gpx32Reg(std::shared_ptr<CFPGA> fpga, const IConfiguration& config);

    bool write_register(uint32_t address, uint32_t value) override;
    uint32_t read_register(uint32_t address) override;
    int set_timer(uint32_t time) override;
    // Value i goes to board i / channels per board; values for boards beyond
    // the board count are not written. No copy is kept.
    bool set_corrections(const std::vector<uint32_t>& values) override;
    // Always false: the corrections are not kept.
    bool get_corrections(std::vector<uint32_t>& out) override;
    int set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) override;
    bool write_flags(uint32_t value) override;

    uint32_t gpx_per_board() const { return gpx_per_board_; }
    uint32_t channels_per_board() const { return channels_per_board_; }
    uint32_t board_count() const { return board_count_; }
    uint32_t duplication() const { return duplication_; }

private:
    struct BoardAddress {
        uint32_t board;   // low 8 bits only
        uint32_t address; // address within the board
    };
    BoardAddress split(uint32_t address) const;

    uint32_t gpx_per_board_ = 1;
    uint32_t channels_per_board_ = 0;
    uint32_t board_count_ = 0;
    uint32_t duplication_ = 1;
};

// Number of boards named by a subdevice mask: the smallest n with
// mask < 2^n (0 for a mask below 1).
uint32_t subdevice_board_count(int64_t mask);

} // namespace device
