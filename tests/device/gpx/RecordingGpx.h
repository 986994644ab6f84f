/*
 * Stands in for the device::iGpx interface in tests by turning register, mode, flag and start
 * generator calls into text lines. The lines go into a vector owned by the caller, so a test can
 * check their order against whatever else writes to it. Chip register reads are answered from a
 * preset map, and flag writes and the start generator can be told to fail. Timer, start, segment,
 * frequency and correction calls return fixed results and add no line.
 */
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "device/gpx/iGpx.h"

// printf-style text for call traces.
inline std::string trace_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf never writes past the buffer and always ends it with a null, so text beyond 255
// characters is cut. The return builds a std::string from the local buffer before that goes away.
inline std::string trace_text(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// An iGpx that writes every call into a shared trace, one line per call
// ("flags 0x12", "wr 7 0x17b4", "rd 0" ...), and answers chip register reads
// from a map by GPX address. Flag writes can be refused in order.
class RecordingGpx : public device::iGpx {
public:
    // Only a reference is kept, so the vector must outlive this object.
    explicit RecordingGpx(std::vector<std::string>& trace) : trace_(trace) {}

    // Filled by the test. An address without an entry reads as 0, and write_register does not
    // change the map.
    std::map<uint32_t, uint32_t> chip_registers;
    // Results of the next write_flags calls; true once it runs empty.
    std::deque<bool> flag_write_results;
    // What set_start_generator returns; the call is traced either way.
    bool start_generator_result = true;

    int set_mode_words(uint32_t first, uint32_t second) override {
        trace_.push_back(trace_text("mode_words 0x%x 0x%x", first, second));
        return 0;
    }
    // The offset is also stored in the inherited member, so code that looks at it sees the last
    // value set.
    void set_mode_offset(uint16_t offset) override {
        mode_offset = offset;
        trace_.push_back(trace_text("mode_offset %u", unsigned{offset}));
    }
    int set_mode(int mode, uint8_t word_bits, int time_tag) override {
        trace_.push_back(trace_text("mode %d %u %d", mode, unsigned{word_bits}, time_tag));
        return 0;
    }
    bool write_register(uint32_t address, uint32_t value) override {
        trace_.push_back(trace_text("wr %u 0x%x", address, value));
        return true;
    }
    // Uses find instead of operator[], so reading an unknown address does not add an entry to the
    // map.
    uint32_t read_register(uint32_t address) override {
        trace_.push_back(trace_text("rd %u", address));
        auto it = chip_registers.find(address);
        return it == chip_registers.end() ? 0 : it->second;
    }
    uint32_t read_flags() override { return 0; }
    int start_reading() override { return 0; }
    int set_timer(uint32_t) override { return 0; }
    // Gives two 16-bit words per segment, all zero, so a count of 3 yields 6 words.
    bool read_segments(std::vector<uint16_t>& out, uint32_t count, bool) override {
        out.assign(2 * count, 0);
        return true;
    }
    bool fire_start() override { return true; }
    void interrupt_timer() override {}
    bool set_corrections(const std::vector<uint32_t>&) override { return true; }
    bool get_corrections(std::vector<uint32_t>&) override { return false; }
    bool set_start_generator(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                             uint32_t fifth) override {
        trace_.push_back(trace_text("start_generator %u %u %u %u 0x%x", first, second, third, fourth, fifth));
        return start_generator_result;
    }
    bool write_reg44(uint32_t value) override {
        trace_.push_back(trace_text("reg44 %u", value));
        return true;
    }
    int set_time_range_extender(uint32_t, uint32_t, uint32_t) override { return 0; }
    int set_start_divider(uint32_t) override { return 0; }
    int get_start_frequency(uint32_t& low, uint32_t& high) override {
        low = high = 0;
        return 0;
    }
    int get_tag_frequency(uint32_t& low, uint32_t& high) override {
        low = high = 0;
        return 0;
    }
    // The front result is looked at before it is popped. With {false} queued, write_flags(0x12)
    // traces "flags 0x12 refused" and returns false; the next call finds the queue empty and is
    // accepted.
    bool write_flags(uint32_t value) override {
        const bool accepted = flag_write_results.empty() || flag_write_results.front();
        if (!flag_write_results.empty()) flag_write_results.pop_front();
        trace_.push_back(trace_text(accepted ? "flags 0x%x" : "flags 0x%x refused", value));
        return accepted;
    }
    // The same value CGPX gives when its measurement counter feature is not switched on.
    uint32_t get_start_measure_counter() override { return 0xFFFFFFFF; }

private:
    std::vector<std::string>& trace_;
};
