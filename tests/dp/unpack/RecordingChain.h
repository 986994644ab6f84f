/*
 * Turns the calls made into a processing chain into short texts, so that a test can compare a
 * whole unpacked stream with a list of strings. Each override hands one text to a shared recorder,
 * which appends it to a public vector in order of arrival. Calls whose values matter to the
 * comparison are worded by the free functions in rec, and the expected texts come from the same
 * functions, so a change of wording reaches both sides at once. The other overrides record just a
 * fixed name.
 */
#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dp/chain/iDataElementAcceptor.h"

// Texts of the calls a recording chain sees; tests build their expectations
// with the same functions.
namespace rec {

// Declared apart from its definition because GCC does not accept the attribute on a definition in
// this position. The attribute has the compiler check the arguments from the second on against the
// pattern.
inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* pattern, ...) {
    // A longer text is cut to 255 characters plus the terminator; the longest dld text, with every
    // field at its maximum, stays well below that.
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// The channel is decimal, the rest hexadecimal: (0, 2, 31, 1) gives "tdc sc=0x0 ch=2 t=0x1f
// tag=0x1".
inline std::string tdc(uint64_t start_counter, uint32_t channel, uint64_t time, uint32_t tag) {
    return format("tdc sc=0x%" PRIx64 " ch=%u t=0x%" PRIx64 " tag=0x%x", start_counter, channel, time, tag);
}

inline std::string dld(uint64_t start_counter, uint32_t channel, uint64_t sum, uint32_t dif1, uint32_t dif2,
                       uint32_t tag) {
    return format("dld sc=0x%" PRIx64 " ch=%u sum=0x%" PRIx64 " dif1=0x%x dif2=0x%x tag=0x%x", start_counter, channel,
                  sum, dif1, dif2, tag);
}

// Index in decimal, value in hexadecimal: (3, 255) gives "stat 3=0xff".
inline std::string stat(uint64_t index, uint32_t value) { return format("stat %" PRIu64 "=0x%x", index, value); }
inline std::string ram(uint64_t index, uint32_t word) { return format("ram %" PRIu64 "=0x%x", index, word); }
inline std::string subdevice(uint32_t number) { return format("subdevice 0x%x", number); }

} // namespace rec

// The head of a processing chain that writes down every call it receives,
// in order, as one text each.
class RecordingChain : public dp::iDataElementAcceptor {
public:
    // Grows with each call and is not cleared here, so a fresh chain is needed for each stream
    // compared.
    std::vector<std::string> calls;

    void record(std::string text) { calls.push_back(std::move(text)); }

    void flim_line_end() override { record("flim_line_end"); }
    void scale_pixel(const dp::PixelFactor&) override { record("scale_pixel"); }
    // The argument is dropped: two calls with different values leave equal texts.
    void set_pixel(const dp::PixelValue&) override { record("set_pixel"); }
    void flim_pixel_group() override { record("flim_pixel_group"); }
    void flim_mark() override { record("flim_mark"); }
    void pixel_timer_overflow() override { record("pixel_timer_overflow"); }
    void line_end_with_lsb(uint8_t) override { record("line_end_with_lsb"); }
    void line_end_with_msb(uint8_t) override { record("line_end_with_msb"); }
    void pixel_begin_with_lsb(uint8_t) override { record("pixel_begin_with_lsb"); }
    void pixel_begin_with_msb(uint8_t) override { record("pixel_begin_with_msb"); }
    void accept_weighted(const dp::WeightedDataElement&) override { record("accept_weighted"); }
    // Worded in place, without a helper in rec, so an expectation has to spell out the same
    // pattern.
    void accept_line_data(uint32_t word) override { record(rec::format("line_data 0x%x", word)); }
    void line_end() override { record("line_end"); }
    void line_start() override { record("line_start"); }
    void frame_end() override { record("frame_end"); }
    void frame_start() override { record("frame_start"); }
    void connection_lost() override { record("connection_lost"); }
    void accept_ram_data(const dp::RamDataElement& element) override {
        record(rec::ram(element.index, element.word));
    }
    void put_stat_value(const dp::StatValue& value) override { record(rec::stat(value.index, value.value)); }
    // A group of four leaves one text without its values, so it does not compare equal to four
    // single accept_dld calls.
    void accept_dld4(const dp::DldDataElement (&)[4]) override { record("accept_dld4"); }
    void accept_tdc4(const dp::TdcDataElement (&)[4]) override { record("accept_tdc4"); }
    void accept_dld(const dp::DldDataElement& e) override {
        record(rec::dld(e.start_counter, e.channel, e.sum, e.dif1, e.dif2, e.time_tag));
    }
    void accept_tdc(const dp::TdcDataElement& e) override {
        record(rec::tdc(e.start_counter, e.channel, e.time_data, e.time_tag));
    }
    void set_subdevice(uint32_t number) override { record(rec::subdevice(number)); }
    void subdevice_number_follows() override { record("subdevice_number_follows"); }
    void sign_counter_rising_edge() override { record("sign_counter_rising_edge"); }
    void sign_counter_falling_edge() override { record("sign_counter_falling_edge"); }
    void dummy_nop() override { record("dummy_nop"); }
    void master_reset() override { record("master_reset"); }
    void millisecond_tick() override { record("millisecond_tick"); }
    void end_of_measure(const dp::EndOfMeasureValues&) override { record("end_of_measure"); }
    void ram_begin() override { record("ram_begin"); }
    void stat_begin() override { record("stat_begin"); }
    void start_measure() override { record("start_measure"); }
    void nop() override { record("nop"); }
    // Not recorded: asking for the description leaves the list of calls as it was.
    std::string describe() const override { return "[recording chain]"; }
};
