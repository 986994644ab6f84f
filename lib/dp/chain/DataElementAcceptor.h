#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dp/chain/iDataElementAcceptor.h"
#include "udps/EventRecords.h"
#include "vocabulary/contracts/EOMAcceptor.h"
#include "zkTDC1.h"

namespace udps {
class iProcessorDataOutput;
} // namespace udps

namespace dp {


// The last stage of the chain: turns elements into the pipes' event records,
// gathers the statistics block of the measurement and, at its end, hands
// the block and the end to the device's pipe list before telling the
// control thread. Neither the output nor the listener is owned; both must
// outlive the sink. Driven by the data-processing thread alone.
class DataElementAcceptor final : public iDataElementAcceptor {
public:
    DataElementAcceptor(udps::iProcessorDataOutput& output, vocabulary::EOMAcceptor& eom);

    void flim_line_end() override;
    void scale_pixel(const PixelFactor& pixel) override;
    void set_pixel(const PixelValue& pixel) override;
    void flim_pixel_group() override;
    void flim_mark() override {}
    void pixel_timer_overflow() override {}
    void line_end_with_lsb(uint8_t) override {}
    void line_end_with_msb(uint8_t) override {}
    void pixel_begin_with_lsb(uint8_t) override {}
    void pixel_begin_with_msb(uint8_t) override {}
    void accept_weighted(const WeightedDataElement& element) override;
    void accept_line_data(uint32_t) override {}
    void line_end() override {}
    void line_start() override {}
    void frame_end() override {}
    void frame_start() override {}

    void connection_lost() override;

    void accept_ram_data(const RamDataElement&) override {}
    void put_stat_value(const StatValue& value) override;
    void accept_dld4(const DldDataElement (&elements)[4]) override;
    void accept_tdc4(const TdcDataElement (&elements)[4]) override;
    void accept_dld(const DldDataElement& element) override;
    void accept_tdc(const TdcDataElement& element) override;
    void accept_dld_run(DldDataElement* elements, size_t count) override;
    void accept_tdc_run(TdcDataElement* elements, size_t count) override;
    void set_subdevice(uint32_t number) override { subdevice_ = number; }

    void subdevice_number_follows() override {}
    void sign_counter_rising_edge() override {}
    void sign_counter_falling_edge() override {}
    void dummy_nop() override {}
    void master_reset() override { ++master_reset_counter_; }
    void millisecond_tick() override;
    void end_of_measure(const EndOfMeasureValues& values) override;
    void ram_begin() override {}
    void stat_begin() override {}
    void start_measure() override;
    void nop() override {}

    std::string describe() const override;

private:
    void fill(const DldDataElement& element, udps::DldEventRecord& record) const;
    void fill(const TdcDataElement& element, udps::TdcEventRecord& record) const;

    uint32_t master_reset_counter_ = 0;
    // Kept across measurements until the stream names another.
    uint32_t subdevice_ = 0;
    udps::iProcessorDataOutput* output_;
    vocabulary::EOMAcceptor* eom_;
    // DLD and TDC elements of the measurement; wraps at 2^32.
    uint32_t event_count_ = 0;
    statistics_t statistics_{};
};

} // namespace dp
