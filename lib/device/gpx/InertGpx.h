#pragma once

#include <cstdint>
#include <vector>

#include "device/gpx/iGpx.h"

namespace device {

// GPX access that reaches no chip: the base of stand-ins for the GPX, which
// then state only the operations they answer otherwise.
//
// Every write and command succeeds (0 or true) and is forgotten; registers,
// flags and segments read 0, and no corrections are known. The mode and its
// offset are kept in `flags` and `mode_offset` as on a real chip. The
// frequency counters read one count in a timer of 0, and there is no start
// measure counter.
class InertGpx : public iGpx {
public:
    int set_mode_words(uint32_t first, uint32_t second) override;
    void set_mode_offset(uint16_t offset) override;
    int set_mode(int mode, uint8_t word_bits, int time_tag) override;
    bool write_register(uint32_t address, uint32_t value) override;
    uint32_t read_register(uint32_t address) override;
    uint32_t read_flags() override;
    int start_reading() override;
    int set_timer(uint32_t time) override;
    bool read_segments(std::vector<uint16_t>& out, uint32_t count, bool alternate) override;
    bool fire_start() override;
    void interrupt_timer() override;
    bool set_corrections(const std::vector<uint32_t>& values) override;
    bool get_corrections(std::vector<uint32_t>& out) override;
    bool set_start_generator(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                             uint32_t fifth) override;
    bool write_reg44(uint32_t value) override;
    int set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) override;
    int set_start_divider(uint32_t divider) override;
    int get_start_frequency(uint32_t& low, uint32_t& high) override;
    int get_tag_frequency(uint32_t& low, uint32_t& high) override;
    bool write_flags(uint32_t value) override;
    uint32_t get_start_measure_counter() override;
};

} // namespace device
