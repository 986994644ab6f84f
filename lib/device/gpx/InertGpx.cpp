/*
 * Answers the GPX interface with fixed results and touches no hardware. The only state that
 * changes is the inherited flags and mode_offset, and set_mode computes the flags with the shared
 * gpx_start_flags, so they follow the same rules as elsewhere.
 */
#include "device/gpx/InertGpx.h"

namespace device {

namespace {

// The interface reserves this value for firmware without a measurement counter, so it must not be
// taken for a count.
constexpr uint32_t kNoStartMeasureCounter = 0xFFFFFFFF;

int one_count(uint32_t& low, uint32_t& high) {
    low = 1;
    high = 0;
    return 0;
}

} // namespace

int InertGpx::set_mode_words(uint32_t, uint32_t) { return 0; }

void InertGpx::set_mode_offset(uint16_t offset) { mode_offset = offset; }

int InertGpx::set_mode(int mode, uint8_t word_bits, int time_tag) {
    flags = gpx_start_flags(flags, mode, word_bits, time_tag);
    return 0;
}

bool InertGpx::write_register(uint32_t, uint32_t) { return true; }

uint32_t InertGpx::read_register(uint32_t) { return 0; }

uint32_t InertGpx::read_flags() { return 0; }

int InertGpx::start_reading() { return 0; }

int InertGpx::set_timer(uint32_t) { return 0; }

bool InertGpx::read_segments(std::vector<uint16_t>& out, uint32_t count, bool) {
    // The cast comes before the doubling: in 32 bits a count of 0x80000000 would wrap to 0.
    out.assign(2 * static_cast<std::size_t>(count), 0);
    return true;
}

bool InertGpx::fire_start() { return true; }

void InertGpx::interrupt_timer() {}

bool InertGpx::set_corrections(const std::vector<uint32_t>&) { return true; }

bool InertGpx::get_corrections(std::vector<uint32_t>& out) {
    // Emptied so that the caller cannot go on using old values next to the false result.
    out.clear();
    return false;
}

bool InertGpx::set_start_generator(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return true; }

bool InertGpx::write_reg44(uint32_t) { return true; }

int InertGpx::set_time_range_extender(uint32_t, uint32_t, uint32_t) { return 0; }

int InertGpx::set_start_divider(uint32_t) { return 0; }

int InertGpx::get_start_frequency(uint32_t& low, uint32_t& high) { return one_count(low, high); }

int InertGpx::get_tag_frequency(uint32_t& low, uint32_t& high) { return one_count(low, high); }

bool InertGpx::write_flags(uint32_t) { return true; }

uint32_t InertGpx::get_start_measure_counter() { return kNoStartMeasureCounter; }

} // namespace device
