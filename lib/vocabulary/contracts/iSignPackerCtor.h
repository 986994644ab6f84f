#pragma once

#include <memory>

#include "vocabulary/contracts/ControlSignPacker.h"

namespace vocabulary {

// Makes the packers a bulk-file writer needs to put control signs (and the
// values that follow some of them) back into a stream of the device's word
// width. Every operation returns a new packer that the caller owns; the
// order of the operations is the order in which the writer asks for them.
class iSignPackerCtor {
public:
    using Packer = std::unique_ptr<iControlSignPacker>;

    virtual ~iSignPackerCtor() = default;

    virtual Packer start_measure() const = 0;
    virtual Packer end_of_measure() const = 0;
    virtual Packer stat_begin() const = 0;
    virtual Packer ram_begin() const = 0;
    virtual Packer millisecond_tick() const = 0;
    virtual Packer master_reset() const = 0;
    virtual Packer sign_counter_falling_edge() const = 0;
    virtual Packer sign_counter_rising_edge() const = 0;
    virtual Packer subdevice_follow() const = 0;
    virtual Packer subdevice_number() const = 0;
    virtual Packer stat_value() const = 0;
    virtual Packer ram_value() const = 0;
    virtual Packer weighted_value() const = 0;
    virtual Packer mark_byte() const = 0;
    virtual Packer pixel_begin_msb() const = 0;
    virtual Packer pixel_begin_lsb() const = 0;
    virtual Packer line_end_msb() const = 0;
    virtual Packer line_end_lsb() const = 0;
    virtual Packer pixel_timer_overflow() const = 0;
    virtual Packer ram_begin_2() const = 0;
    virtual Packer pixel_begin_lsb_2() const = 0;
};

} // namespace vocabulary
