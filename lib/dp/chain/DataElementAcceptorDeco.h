#pragma once

#include <memory>
#include <utility>

#include "dp/chain/iDataElementAcceptor.h"

namespace dp {

// Forwarding base of the stages in the middle of the chain: every operation
// goes on unchanged to the next stage, which the decorator owns. A stage
// overrides only what it acts on, and says what it is in describe().
class DataElementAcceptorDeco : public iDataElementAcceptor {
public:
    explicit DataElementAcceptorDeco(std::unique_ptr<iDataElementAcceptor> next) : next_(std::move(next)) {}

    void flim_line_end() override { next_->flim_line_end(); }
    void scale_pixel(const PixelFactor& pixel) override { next_->scale_pixel(pixel); }
    void set_pixel(const PixelValue& pixel) override { next_->set_pixel(pixel); }
    void flim_pixel_group() override { next_->flim_pixel_group(); }
    void flim_mark() override { next_->flim_mark(); }
    void pixel_timer_overflow() override { next_->pixel_timer_overflow(); }
    void line_end_with_lsb(uint8_t value) override { next_->line_end_with_lsb(value); }
    void line_end_with_msb(uint8_t value) override { next_->line_end_with_msb(value); }
    void pixel_begin_with_lsb(uint8_t value) override { next_->pixel_begin_with_lsb(value); }
    void pixel_begin_with_msb(uint8_t value) override { next_->pixel_begin_with_msb(value); }
    void accept_weighted(const WeightedDataElement& element) override { next_->accept_weighted(element); }
    void accept_line_data(uint32_t word) override { next_->accept_line_data(word); }
    void line_end() override { next_->line_end(); }
    void line_start() override { next_->line_start(); }
    void frame_end() override { next_->frame_end(); }
    void frame_start() override { next_->frame_start(); }
    void connection_lost() override { next_->connection_lost(); }
    void accept_ram_data(const RamDataElement& element) override { next_->accept_ram_data(element); }
    void put_stat_value(const StatValue& value) override { next_->put_stat_value(value); }
    // The four-element forms reach the next stage one element at a time.
    void accept_dld4(const DldDataElement (&elements)[4]) override {
        for (const DldDataElement& element : elements) next_->accept_dld(element);
    }
    void accept_tdc4(const TdcDataElement (&elements)[4]) override {
        for (const TdcDataElement& element : elements) next_->accept_tdc(element);
    }
    void accept_dld(const DldDataElement& element) override { next_->accept_dld(element); }
    void accept_tdc(const TdcDataElement& element) override { next_->accept_tdc(element); }
    void set_subdevice(uint32_t number) override { next_->set_subdevice(number); }
    void subdevice_number_follows() override { next_->subdevice_number_follows(); }
    void sign_counter_rising_edge() override { next_->sign_counter_rising_edge(); }
    void sign_counter_falling_edge() override { next_->sign_counter_falling_edge(); }
    void dummy_nop() override { next_->dummy_nop(); }
    void master_reset() override { next_->master_reset(); }
    void millisecond_tick() override { next_->millisecond_tick(); }
    void end_of_measure(const EndOfMeasureValues& values) override { next_->end_of_measure(values); }
    void ram_begin() override { next_->ram_begin(); }
    void stat_begin() override { next_->stat_begin(); }
    void start_measure() override { next_->start_measure(); }
    void nop() override { next_->nop(); }

    // A run on to the next stage unchanged, for stages that leave such
    // elements as they are.
    void forward_dld_run(DldDataElement* elements, size_t count) { next_->accept_dld_run(elements, count); }
    void forward_tdc_run(TdcDataElement* elements, size_t count) { next_->accept_tdc_run(elements, count); }

protected:
    iDataElementAcceptor& next() { return *next_; }
    const iDataElementAcceptor& next() const { return *next_; }

private:
    std::unique_ptr<iDataElementAcceptor> next_;
};

} // namespace dp
