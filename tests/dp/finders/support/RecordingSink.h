/*
 * Lets a test compare what a stage passes on with a list of expected texts. A rig builds the stage
 * with a recording sink as its next stage, the sink appends a string for each data or event call
 * that reaches it, and take() hands the strings over and starts afresh. Single position and time
 * elements and the end-of-measure values are written out in full by the formatting helpers, which
 * a test also calls for its expectations, so both sides share one format. The other calls leave
 * just their name, so a wrong argument in one of them does not show.
 */
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dp/chain/iDataElementAcceptor.h"

// What reaches the end of a stage under test, one text per call, in order.
// The tests write their expectations with the same helpers.
namespace finders {

inline std::string tdc(uint32_t channel, uint64_t time, uint64_t start_counter = 0, uint32_t tag = 0) {
    // The longest text, with ten-digit 32-bit and twenty-digit 64-bit values, has 79 characters,
    // so nothing is cut off. tdc(3, 1000) gives "tdc ch=3 t=1000 sc=0 tag=0". A longer format
    // needs this size checked again.
    char text[128];
    std::snprintf(text, sizeof text, "tdc ch=%u t=%" PRIu64 " sc=%" PRIu64 " tag=%u", channel, time, start_counter,
                  tag);
    return text;
}

// Position events as the finders make them: dif1 and dif2 shown signed.
inline std::string dld(uint64_t sum, int32_t dif1, int32_t dif2, uint32_t channel = 0, uint64_t start_counter = 0,
                       uint32_t tag = 0) {
    // At most 115 characters, counting a minus sign for both differences.
    char text[160];
    std::snprintf(text, sizeof text, "dld ch=%u sum=%" PRIu64 " dif1=%d dif2=%d sc=%" PRIu64 " tag=%u", channel, sum,
                  dif1, dif2, start_counter, tag);
    return text;
}

inline std::string end_of_measure(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    char text[96];
    std::snprintf(text, sizeof text, "end_of_measure %u %u %u %u", a, b, c, d);
    return text;
}

class RecordingSink final : public dp::iDataElementAcceptor {
public:
    std::vector<std::string> calls;

    void flim_line_end() override { calls.push_back("flim_line_end"); }
    void scale_pixel(const dp::PixelFactor&) override { calls.push_back("scale_pixel"); }
    void set_pixel(const dp::PixelValue&) override { calls.push_back("set_pixel"); }
    void flim_pixel_group() override { calls.push_back("flim_pixel_group"); }
    void flim_mark() override { calls.push_back("flim_mark"); }
    void pixel_timer_overflow() override { calls.push_back("pixel_timer_overflow"); }
    void line_end_with_lsb(uint8_t) override { calls.push_back("line_end_with_lsb"); }
    void line_end_with_msb(uint8_t) override { calls.push_back("line_end_with_msb"); }
    void pixel_begin_with_lsb(uint8_t) override { calls.push_back("pixel_begin_with_lsb"); }
    void pixel_begin_with_msb(uint8_t) override { calls.push_back("pixel_begin_with_msb"); }
    void accept_weighted(const dp::WeightedDataElement&) override { calls.push_back("accept_weighted"); }
    void accept_line_data(uint32_t) override { calls.push_back("accept_line_data"); }
    void line_end() override { calls.push_back("line_end"); }
    void line_start() override { calls.push_back("line_start"); }
    void frame_end() override { calls.push_back("frame_end"); }
    void frame_start() override { calls.push_back("frame_start"); }
    void connection_lost() override { calls.push_back("connection_lost"); }
    void accept_ram_data(const dp::RamDataElement&) override { calls.push_back("accept_ram_data"); }
    void put_stat_value(const dp::StatValue&) override { calls.push_back("put_stat_value"); }
    void accept_dld4(const dp::DldDataElement (&)[4]) override { calls.push_back("accept_dld4"); }
    void accept_tdc4(const dp::TdcDataElement (&)[4]) override { calls.push_back("accept_tdc4"); }
    void accept_dld(const dp::DldDataElement& e) override {
        // The casts give a difference held as a 32-bit pattern its sign back: 0xFFFFFFFF is
        // written as -1, the same text that dld() makes from an expected -1.
        calls.push_back(dld(e.sum, static_cast<int32_t>(e.dif1), static_cast<int32_t>(e.dif2), e.channel,
                            e.start_counter, e.time_tag));
    }
    void accept_tdc(const dp::TdcDataElement& e) override {
        calls.push_back(tdc(e.channel, e.time_data, e.start_counter, e.time_tag));
    }
    void set_subdevice(uint32_t) override { calls.push_back("set_subdevice"); }
    void subdevice_number_follows() override { calls.push_back("subdevice_number_follows"); }
    void sign_counter_rising_edge() override { calls.push_back("sign_counter_rising_edge"); }
    void sign_counter_falling_edge() override { calls.push_back("sign_counter_falling_edge"); }
    void dummy_nop() override { calls.push_back("dummy_nop"); }
    void master_reset() override { calls.push_back("master_reset"); }
    void millisecond_tick() override { calls.push_back("millisecond_tick"); }
    void end_of_measure(const dp::EndOfMeasureValues& v) override {
        // The namespace is spelled out because the member function of the same name hides the
        // helper inside this class.
        calls.push_back(finders::end_of_measure(v.values[0], v.values[1], v.values[2], v.values[3]));
    }
    void ram_begin() override { calls.push_back("ram_begin"); }
    void stat_begin() override { calls.push_back("stat_begin"); }
    void start_measure() override { calls.push_back("start_measure"); }
    void nop() override { calls.push_back("nop"); }
    std::string describe() const override { return "[recording sink]"; }

    // The calls so far, leaving none behind.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// A stage under test in front of a recording sink that the stage owns.
struct Rig {
    std::unique_ptr<dp::iDataElementAcceptor> stage;
    // Does not own the sink: the pointer dangles once `stage` is destroyed, so the texts must be
    // read before that.
    RecordingSink* sink;
};

// Builds a decorator stage from its parameters; `fill` sets all but `next`.
template <class Stage, class Fill>
Rig rig(Fill fill) {
    auto sink = std::make_unique<RecordingSink>();
    // Taken before the move below, which leaves `sink` null.
    RecordingSink* raw = sink.get();
    typename Stage::InitParam param{};
    // Set before `fill` runs; a `fill` that assigned `next` would destroy the sink and leave `raw`
    // dangling.
    param.next = std::move(sink);
    fill(param);
    return Rig{std::make_unique<Stage>(std::move(param)), raw};
}

inline dp::TdcDataElement hit(uint32_t channel, uint64_t time, uint64_t start_counter = 0, uint32_t tag = 0) {
    // The element takes the start counter first, unlike the arguments here. Start counter and time
    // are both 64 bits wide, so the compiler would accept them swapped.
    return dp::TdcDataElement{start_counter, channel, time, tag};
}

} // namespace finders
