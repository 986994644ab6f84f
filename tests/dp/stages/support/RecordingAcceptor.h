/*
 * Ends a chain of stages in a test and writes down what arrives there. Each call adds its name to
 * one shared list, and calls that carry elements also store copies in a vector for their type. The
 * list is therefore the only place that shows the order between different kinds of call, while the
 * vectors give the values. All of it goes into a record owned by the test, which stays readable
 * through the test's own variable after the acceptor has moved into a chain.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dp/chain/iDataElementAcceptor.h"

namespace stage_tests {

// The end of a chain under test: keeps every element that reaches it and
// names every other call in `calls`, in order.
class RecordingAcceptor final : public dp::iDataElementAcceptor {
public:
    struct Record {
        // Gets one entry per call, not per element: a group of four adds one entry here and four
        // elements to its vector.
        std::vector<std::string> calls;
        std::vector<dp::DldDataElement> dld;
        std::vector<dp::TdcDataElement> tdc;
        std::vector<dp::WeightedDataElement> weighted;
        std::vector<dp::RamDataElement> ram;
        std::vector<uint32_t> line_data;
    };

    // The record outlives the acceptor: the chain owns the acceptor, the test
    // keeps the record.
    explicit RecordingAcceptor(Record& record) : r_(record) {}

    void flim_line_end() override { note("flim_line_end"); }
    // The factor is not stored, so a test can see that the call came but not what it carried.
    void scale_pixel(const dp::PixelFactor&) override { note("scale_pixel"); }
    void set_pixel(const dp::PixelValue&) override { note("set_pixel"); }
    void flim_pixel_group() override { note("flim_pixel_group"); }
    void flim_mark() override { note("flim_mark"); }
    void pixel_timer_overflow() override { note("pixel_timer_overflow"); }
    // std::to_string takes the byte as an int, so 1 is noted as "1" and not as the character with
    // that code.
    void line_end_with_lsb(uint8_t v) override { note("line_end_with_lsb " + std::to_string(v)); }
    void line_end_with_msb(uint8_t v) override { note("line_end_with_msb " + std::to_string(v)); }
    void pixel_begin_with_lsb(uint8_t v) override { note("pixel_begin_with_lsb " + std::to_string(v)); }
    void pixel_begin_with_msb(uint8_t v) override { note("pixel_begin_with_msb " + std::to_string(v)); }
    void accept_weighted(const dp::WeightedDataElement& e) override {
        note("weighted");
        r_.weighted.push_back(e);
    }
    void accept_line_data(uint32_t word) override {
        note("line_data");
        r_.line_data.push_back(word);
    }
    void line_end() override { note("line_end"); }
    void line_start() override { note("line_start"); }
    void frame_end() override { note("frame_end"); }
    void frame_start() override { note("frame_start"); }
    void connection_lost() override { note("connection_lost"); }
    void accept_ram_data(const dp::RamDataElement& e) override {
        note("ram");
        r_.ram.push_back(e);
    }
    // Only the index is noted; a changed value would go unseen here.
    void put_stat_value(const dp::StatValue& v) override { note("stat " + std::to_string(v.index)); }
    void accept_dld4(const dp::DldDataElement (&e)[4]) override {
        // The name differs from "dld" so that a test can tell a group passed on whole from four
        // single calls.
        note("dld4");
        r_.dld.insert(r_.dld.end(), e, e + 4);
    }
    void accept_tdc4(const dp::TdcDataElement (&e)[4]) override {
        note("tdc4");
        r_.tdc.insert(r_.tdc.end(), e, e + 4);
    }
    void accept_dld(const dp::DldDataElement& e) override {
        note("dld");
        r_.dld.push_back(e);
    }
    void accept_tdc(const dp::TdcDataElement& e) override {
        note("tdc");
        r_.tdc.push_back(e);
    }
    void set_subdevice(uint32_t n) override { note("set_subdevice " + std::to_string(n)); }
    void subdevice_number_follows() override { note("subdevice_number_follows"); }
    void sign_counter_rising_edge() override { note("sign_counter_rising_edge"); }
    void sign_counter_falling_edge() override { note("sign_counter_falling_edge"); }
    void dummy_nop() override { note("dummy_nop"); }
    void master_reset() override { note("master_reset"); }
    void millisecond_tick() override { note("millisecond_tick"); }
    void end_of_measure(const dp::EndOfMeasureValues&) override { note("end_of_measure"); }
    void ram_begin() override { note("ram_begin"); }
    void stat_begin() override { note("stat_begin"); }
    void start_measure() override { note("start_measure"); }
    void nop() override { note("nop"); }

    // Closes the description of a chain; the stages in front put their own labels before it.
    std::string describe() const override { return "[recorder]"; }

private:
    void note(std::string call) { r_.calls.push_back(std::move(call)); }

    // Not owned. A test declares its record before the stage, so the record is destroyed after it
    // and this reference stays valid.
    Record& r_;
};

} // namespace stage_tests
