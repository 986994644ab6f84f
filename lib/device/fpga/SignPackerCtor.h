#pragma once

#include <cstdint>

#include "vocabulary/contracts/iSignPackerCtor.h"

namespace device {

namespace Fpga_ {

// The packer factory for one stream word width. `new_signs` tells which
// control sign ends a measurement on this firmware: code 0 when set,
// code 15 otherwise.
template <typename Word>
class SignPackerCtor final : public vocabulary::iSignPackerCtor {
public:
    explicit SignPackerCtor(bool new_signs) : new_signs(new_signs) {}

    Packer start_measure() const override;
    Packer end_of_measure() const override;
    Packer stat_begin() const override;
    Packer ram_begin() const override;
    Packer millisecond_tick() const override;
    Packer master_reset() const override;
    Packer sign_counter_falling_edge() const override;
    Packer sign_counter_rising_edge() const override;
    Packer subdevice_follow() const override;
    Packer subdevice_number() const override;
    Packer stat_value() const override;
    Packer ram_value() const override;
    Packer weighted_value() const override;
    Packer mark_byte() const override;
    Packer pixel_begin_msb() const override;
    Packer pixel_begin_lsb() const override;
    Packer line_end_msb() const override;
    Packer line_end_lsb() const override;
    Packer pixel_timer_overflow() const override;
    Packer ram_begin_2() const override;
    Packer pixel_begin_lsb_2() const override;

    const bool new_signs;
};

extern template class SignPackerCtor<std::uint32_t>;
extern template class SignPackerCtor<std::uint64_t>;

} // namespace Fpga_

} // namespace device
