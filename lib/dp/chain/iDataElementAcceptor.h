#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dp/chain/DataElements.h"

namespace dp {

// One stage of the processing chain. The stages in the middle change, filter
// or multiply elements and pass them on; the last one hands them to the
// device's pipes. Driven by the data-processing thread alone.
class iDataElementAcceptor {
public:
    virtual ~iDataElementAcceptor() = default;

    // Scan marks of FLIM and camera detectors.
    virtual void flim_line_end() = 0;
    virtual void scale_pixel(const PixelFactor& pixel) = 0;
    virtual void set_pixel(const PixelValue& pixel) = 0;
    virtual void flim_pixel_group() = 0;
    virtual void flim_mark() = 0;
    virtual void pixel_timer_overflow() = 0;
    virtual void line_end_with_lsb(uint8_t value) = 0;
    virtual void line_end_with_msb(uint8_t value) = 0;
    virtual void pixel_begin_with_lsb(uint8_t value) = 0;
    virtual void pixel_begin_with_msb(uint8_t value) = 0;
    virtual void accept_weighted(const WeightedDataElement& element) = 0;
    virtual void accept_line_data(uint32_t word) = 0;
    virtual void line_end() = 0;
    virtual void line_start() = 0;
    virtual void frame_end() = 0;
    virtual void frame_start() = 0;

    virtual void connection_lost() = 0;

    // Elements of the stream.
    virtual void accept_ram_data(const RamDataElement& element) = 0;
    virtual void put_stat_value(const StatValue& value) = 0;
    virtual void accept_dld4(const DldDataElement (&elements)[4]) = 0;
    virtual void accept_tdc4(const TdcDataElement (&elements)[4]) = 0;
    virtual void accept_dld(const DldDataElement& element) = 0;
    virtual void accept_tdc(const TdcDataElement& element) = 0;
    // A run of elements in stream order, nothing else between them: the
    // same as one call each, which is what a stage gets unless it takes
    // runs itself. Runs spare a call per element and stage. The elements
    // are the chain's for the call: a stage may change them in place
    // before it hands the run on.
    virtual void accept_dld_run(DldDataElement* elements, size_t count) {
        for (size_t k = 0; k < count; ++k) accept_dld(elements[k]);
    }
    virtual void accept_tdc_run(TdcDataElement* elements, size_t count) {
        for (size_t k = 0; k < count; ++k) accept_tdc(elements[k]);
    }
    virtual void set_subdevice(uint32_t number) = 0;

    // Control signs as the chain sees them.
    virtual void subdevice_number_follows() = 0;
    virtual void sign_counter_rising_edge() = 0;
    virtual void sign_counter_falling_edge() = 0;
    virtual void dummy_nop() = 0;
    virtual void master_reset() = 0;
    virtual void millisecond_tick() = 0;
    virtual void end_of_measure(const EndOfMeasureValues& values) = 0;
    virtual void ram_begin() = 0;
    virtual void stat_begin() = 0;
    virtual void start_measure() = 0;
    virtual void nop() = 0;

    // What the chain from this stage on does, for the log.
    virtual std::string describe() const = 0;
};

} // namespace dp
