#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"

namespace dp {

// A chain stage made of a decorator template instantiated on the forwarding
// adapter: the decorator overrides only what it acts on and inherits the
// forwarding of the rest. The stage calls its decorator as a member object,
// so those calls are direct; only the hop to the next stage is virtual.
//
// A decorator is `template <class Base> class D : public Base` with a nested
// `InitParam` whose first field `next` owns the next stage, and a constructor
// taking that record.
template <template <class> class Decorator>
class DataElementAcceptorUniversal final : public iDataElementAcceptor {
public:
    using Adapter = DataElementAcceptorDeco;
    using Deco = Decorator<Adapter>;
    using InitParam = typename Deco::InitParam;

    explicit DataElementAcceptorUniversal(InitParam param) : deco_(std::move(param)) {}

    void flim_line_end() override { deco_.flim_line_end(); }
    void scale_pixel(const PixelFactor& pixel) override { deco_.scale_pixel(pixel); }
    void set_pixel(const PixelValue& pixel) override { deco_.set_pixel(pixel); }
    void flim_pixel_group() override { deco_.flim_pixel_group(); }
    void flim_mark() override { deco_.flim_mark(); }
    void pixel_timer_overflow() override { deco_.pixel_timer_overflow(); }
    void line_end_with_lsb(uint8_t value) override { deco_.line_end_with_lsb(value); }
    void line_end_with_msb(uint8_t value) override { deco_.line_end_with_msb(value); }
    void pixel_begin_with_lsb(uint8_t value) override { deco_.pixel_begin_with_lsb(value); }
    void pixel_begin_with_msb(uint8_t value) override { deco_.pixel_begin_with_msb(value); }
    void accept_weighted(const WeightedDataElement& element) override { deco_.accept_weighted(element); }
    void accept_line_data(uint32_t word) override { deco_.accept_line_data(word); }
    void line_end() override { deco_.line_end(); }
    void line_start() override { deco_.line_start(); }
    void frame_end() override { deco_.frame_end(); }
    void frame_start() override { deco_.frame_start(); }
    void connection_lost() override { deco_.connection_lost(); }
    void accept_ram_data(const RamDataElement& element) override { deco_.accept_ram_data(element); }
    void put_stat_value(const StatValue& value) override { deco_.put_stat_value(value); }
    void accept_dld4(const DldDataElement (&elements)[4]) override { deco_.accept_dld4(elements); }
    void accept_tdc4(const TdcDataElement (&elements)[4]) override { deco_.accept_tdc4(elements); }
    void accept_dld(const DldDataElement& element) override { deco_.accept_dld(element); }
    void accept_tdc(const TdcDataElement& element) override { deco_.accept_tdc(element); }
    // A run goes to the decorator's own run form if it has one, through its
    // element form one call at a time (direct calls) if it acts on such
    // elements, and on to the next stage whole if it does not.
    void accept_dld_run(DldDataElement* elements, size_t count) override {
        if constexpr (kOwnDldRun) {
            deco_.accept_dld_run(elements, count);
        } else if constexpr (kActsOnDld) {
            for (size_t k = 0; k < count; ++k) deco_.Deco::accept_dld(elements[k]);
        } else {
            deco_.forward_dld_run(elements, count);
        }
    }
    void accept_tdc_run(TdcDataElement* elements, size_t count) override {
        if constexpr (kOwnTdcRun) {
            deco_.accept_tdc_run(elements, count);
        } else if constexpr (kActsOnTdc) {
            for (size_t k = 0; k < count; ++k) deco_.Deco::accept_tdc(elements[k]);
        } else {
            deco_.forward_tdc_run(elements, count);
        }
    }
    void set_subdevice(uint32_t number) override { deco_.set_subdevice(number); }
    void subdevice_number_follows() override { deco_.subdevice_number_follows(); }
    void sign_counter_rising_edge() override { deco_.sign_counter_rising_edge(); }
    void sign_counter_falling_edge() override { deco_.sign_counter_falling_edge(); }
    void dummy_nop() override { deco_.dummy_nop(); }
    void master_reset() override { deco_.master_reset(); }
    void millisecond_tick() override { deco_.millisecond_tick(); }
    void end_of_measure(const EndOfMeasureValues& values) override { deco_.end_of_measure(values); }
    void ram_begin() override { deco_.ram_begin(); }
    void stat_begin() override { deco_.stat_begin(); }
    void start_measure() override { deco_.start_measure(); }
    void nop() override { deco_.nop(); }
    std::string describe() const override { return deco_.describe(); }

    // The decorator, for tests that look at a stage's state.
    const Deco& decorator() const { return deco_; }

private:
    // Which forms the decorator declares itself (or in a base of its own):
    // a member it inherits from the adapter or the interface names that
    // class in its type.
    static constexpr bool kActsOnDld =
        !std::is_same_v<decltype(&Deco::accept_dld), void (Adapter::*)(const DldDataElement&)>;
    static constexpr bool kActsOnTdc =
        !std::is_same_v<decltype(&Deco::accept_tdc), void (Adapter::*)(const TdcDataElement&)>;
    static constexpr bool kOwnDldRun =
        !std::is_same_v<decltype(&Deco::accept_dld_run), void (iDataElementAcceptor::*)(DldDataElement*, size_t)>;
    static constexpr bool kOwnTdcRun =
        !std::is_same_v<decltype(&Deco::accept_tdc_run), void (iDataElementAcceptor::*)(TdcDataElement*, size_t)>;

    Deco deco_;
};

} // namespace dp
