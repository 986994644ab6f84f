#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "vocabulary/contracts/iFpgaCapabilities.h"

class IConfiguration;

namespace device {

class CFPGA;

namespace Fpga_ {

// Check of one capability word (bits 0-15 of a register): the exclusive-or
// of its eight 2-bit groups must be binary 10. A word of 0 fails.
struct XORCRC_with1 {
    static bool valid(std::uint32_t reg);
};

// The data of a capability set and the operations every layout shares;
// the derived classes differ only in how they fill it.
class CapabilitiesBase : public vocabulary::iCapabilities {
public:
    void accept_reg_size(iRegSizeAcceptor& visitor) const override { reg_size_->accept(visitor); }
    void accept_iic_type(iIICTypeAcceptor& visitor) const override { iic_type_->accept(visitor); }
    void accept_chrono_stack_type(iChronoStackTypeAcceptor& visitor) const override {
        chrono_stack_type_->accept(visitor);
    }
    int read_write_values() const override { return read_write_values_; }
    int channel_shifts() const override { return channel_shifts_; }
    int statistics() const override { return statistics_; }
    bool new_signs() const override { return new_signs_; }
    bool reg1_flag() const override { return reg1_flag_; }
    int roi() const override { return roi_; }
    int binning() const override { return binning_; }
    int modulo() const override { return modulo_; }
    int difs() const override { return difs_; }
    int multihit() const override { return multihit_; }
    int sd_format_extension() const override { return sd_format_extension_; }
    bool tdc_stream_32() const override { return tdc_stream_32_; }
    bool tdc_stream_64() const override { return tdc_stream_64_; }
    bool dld_stream_32() const override { return dld_stream_32_; }
    bool dld_stream_64() const override { return dld_stream_64_; }
    void accept_cmos_type(iCMOSTypeAcceptor& visitor) const override { cmos_type_->accept(visitor); }
    void accept_adc_type(iADCTypeAcceptor& visitor) const override { adc_type_->accept(visitor); }
    bool fill_control_signs(vocabulary::ControlSignNameSlots&) const override { return false; }
    std::unique_ptr<vocabulary::iSignPackerCtor> make_sign_packer_ctor(bool is_32_bit) const override;
    int read_block_size() const override { return block_size_; }
    bool reg2_bit18() const override { return reg2_bit18_; }
    bool reg2_bit16() const override { return reg2_bit16_; }
    bool reg2_bit17() const override { return reg2_bit17_; }
    bool reg2_bit19() const override { return reg2_bit19_; }

protected:
    CapabilitiesBase() = default;

    // Register size from register 29 (90 answers 32-bit registers), for
    // firmware whose capability words do not pass their check.
    void probe_reg_size(CFPGA& fpga);
    // No sensor, no ADC, every stream width supported.
    void set_register2_defaults();

    std::unique_ptr<iRegSize> reg_size_;
    std::unique_ptr<iIICType> iic_type_;
    std::unique_ptr<iChronoStackType> chrono_stack_type_;
    std::unique_ptr<iCMOSType> cmos_type_;
    std::unique_ptr<iADCType> adc_type_;
    int read_write_values_ = 0;
    int channel_shifts_ = 0;
    int statistics_ = 0;
    bool new_signs_ = false;
    bool reg1_flag_ = false;
    int roi_ = 0;
    int binning_ = 0;
    int modulo_ = 0;
    int difs_ = 1;
    int multihit_ = 0;
    int sd_format_extension_ = 0;
    int block_size_ = 0;
    bool tdc_stream_32_ = false;
    bool tdc_stream_64_ = false;
    bool dld_stream_32_ = false;
    bool dld_stream_64_ = false;
    bool reg2_bit18_ = false;
    bool reg2_bit16_ = false;
    bool reg2_bit17_ = false;
    bool reg2_bit19_ = false;
};

// The standard capability layout; also fills itself from register 29 and
// the configuration when registers 0 or 1 fail their check.
class CapabilitiesStd final : public CapabilitiesBase {
public:
    CapabilitiesStd(const IConfiguration& config, CFPGA& fpga);

private:
    void decode_register0(std::uint32_t reg0);
    void decode_register1(std::uint32_t reg1);
    void decode_register2(std::uint32_t reg2);
    void fill_fallback(const IConfiguration& config, CFPGA& fpga);
};

// The alternative layout: only the register size and the end sign come
// from the registers, the rest is fixed.
class CapabilitiesAlt1 final : public CapabilitiesBase {
public:
    CapabilitiesAlt1(const IConfiguration& config, CFPGA& fpga);
};

// The capability set the device object keeps: picks the layout that
// registers 0 and 1 announce and answers through it. Neither the
// configuration nor the FPGA is kept.
class Capabilities final : public vocabulary::iCapabilities {
public:
    Capabilities(const IConfiguration& config, CFPGA& fpga);

    void accept_reg_size(iRegSizeAcceptor& visitor) const override { set_->accept_reg_size(visitor); }
    void accept_iic_type(iIICTypeAcceptor& visitor) const override { set_->accept_iic_type(visitor); }
    void accept_chrono_stack_type(iChronoStackTypeAcceptor& visitor) const override {
        set_->accept_chrono_stack_type(visitor);
    }
    int read_write_values() const override { return set_->read_write_values(); }
    int channel_shifts() const override { return set_->channel_shifts(); }
    int statistics() const override { return set_->statistics(); }
    bool new_signs() const override { return set_->new_signs(); }
    bool reg1_flag() const override { return set_->reg1_flag(); }
    int roi() const override { return set_->roi(); }
    int binning() const override { return set_->binning(); }
    int modulo() const override { return set_->modulo(); }
    int difs() const override { return set_->difs(); }
    int multihit() const override { return set_->multihit(); }
    int sd_format_extension() const override { return set_->sd_format_extension(); }
    bool tdc_stream_32() const override { return set_->tdc_stream_32(); }
    bool tdc_stream_64() const override { return set_->tdc_stream_64(); }
    bool dld_stream_32() const override { return set_->dld_stream_32(); }
    bool dld_stream_64() const override { return set_->dld_stream_64(); }
    void accept_cmos_type(iCMOSTypeAcceptor& visitor) const override { set_->accept_cmos_type(visitor); }
    void accept_adc_type(iADCTypeAcceptor& visitor) const override { set_->accept_adc_type(visitor); }
    bool fill_control_signs(vocabulary::ControlSignNameSlots& names) const override {
        return set_->fill_control_signs(names);
    }
    std::unique_ptr<vocabulary::iSignPackerCtor> make_sign_packer_ctor(bool is_32_bit) const override {
        return set_->make_sign_packer_ctor(is_32_bit);
    }
    int read_block_size() const override { return set_->read_block_size(); }
    bool reg2_bit18() const override { return set_->reg2_bit18(); }
    bool reg2_bit16() const override { return set_->reg2_bit16(); }
    bool reg2_bit17() const override { return set_->reg2_bit17(); }
    bool reg2_bit19() const override { return set_->reg2_bit19(); }

private:
    std::unique_ptr<CapabilitiesBase> set_;
};

} // namespace Fpga_

} // namespace device
