#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "device/fpga/iSignPackerCtor.h"

class CFPGA;
class IConfiguration;

namespace Fpga_ {

namespace ControlSignNames {
class iName;
} // namespace ControlSignNames

// The 16 control-sign name slots, indexed by code, that a capability set may
// fill with a table of its own.
using ControlSignNameSlots = std::array<std::unique_ptr<ControlSignNames::iName>, 16>;

// Check of one capability word (bits 0-15 of a register): the exclusive-or
// of its eight 2-bit groups must be binary 10. A word of 0 fails.
struct XORCRC_with1 {
    static bool valid(std::uint32_t reg);
};

// What the FPGA firmware can do, as its capability registers 0-2 tell it
// (or, for firmware without them, a probe register and the configuration).
class iCapabilities {
public:
    // ---------------------------------------------------------- register size
    class RegSize16;
    class RegSize32;
    class iRegSizeAcceptor {
    public:
        virtual ~iRegSizeAcceptor() = default;
        virtual void visit(const RegSize16&) = 0;
        virtual void visit(const RegSize32&) = 0;
    };
    class iRegSize {
    public:
        virtual ~iRegSize() = default;
        virtual void accept(iRegSizeAcceptor& acceptor) const = 0;
    };
    class RegSize16 final : public iRegSize {
    public:
        void accept(iRegSizeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class RegSize32 final : public iRegSize {
    public:
        void accept(iRegSizeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };

    // ------------------------------------------------------------- I2C master
    class IICTypeNothing;
    class IICType0;
    class iIICTypeAcceptor {
    public:
        virtual ~iIICTypeAcceptor() = default;
        virtual void visit(const IICTypeNothing&) = 0;
        virtual void visit(const IICType0&) = 0;
    };
    class iIICType {
    public:
        virtual ~iIICType() = default;
        virtual void accept(iIICTypeAcceptor& acceptor) const = 0;
    };
    class IICTypeNothing final : public iIICType {
    public:
        void accept(iIICTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class IICType0 final : public iIICType {
    public:
        void accept(iIICTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };

    // ----------------------------------------------------------- chrono stack
    class ChronoStackTypeNothing;
    class ChronoStackType1;
    class iChronoStackTypeAcceptor {
    public:
        virtual ~iChronoStackTypeAcceptor() = default;
        virtual void visit(const ChronoStackTypeNothing&) = 0;
        virtual void visit(const ChronoStackType1&) = 0;
    };
    class iChronoStackType {
    public:
        virtual ~iChronoStackType() = default;
        virtual void accept(iChronoStackTypeAcceptor& acceptor) const = 0;
    };
    class ChronoStackTypeNothing final : public iChronoStackType {
    public:
        void accept(iChronoStackTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class ChronoStackType1 final : public iChronoStackType {
    public:
        void accept(iChronoStackTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };

    // ---------------------------------------------------------- camera sensor
    class CMOSTypeNothing;
    class CMOSTypeVITA1300;
    class CMOSTypeSony_imx174;
    class CMOSTypeSony_imx426;
    class iCMOSTypeAcceptor {
    public:
        virtual ~iCMOSTypeAcceptor() = default;
        virtual void visit(const CMOSTypeNothing&) = 0;
        virtual void visit(const CMOSTypeVITA1300&) = 0;
        virtual void visit(const CMOSTypeSony_imx174&) = 0;
        virtual void visit(const CMOSTypeSony_imx426&) = 0;
    };
    class iCMOSType {
    public:
        virtual ~iCMOSType() = default;
        virtual void accept(iCMOSTypeAcceptor& acceptor) const = 0;
    };
    class CMOSTypeNothing final : public iCMOSType {
    public:
        void accept(iCMOSTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class CMOSTypeVITA1300 final : public iCMOSType {
    public:
        void accept(iCMOSTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class CMOSTypeSony_imx174 final : public iCMOSType {
    public:
        void accept(iCMOSTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class CMOSTypeSony_imx426 final : public iCMOSType {
    public:
        void accept(iCMOSTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };

    // -------------------------------------------------------------------- ADC
    class ADCTypeNothing;
    class ADCType_isla21xpxx;
    class ADCType_ltc2310;
    class iADCTypeAcceptor {
    public:
        virtual ~iADCTypeAcceptor() = default;
        virtual void visit(const ADCTypeNothing&) = 0;
        virtual void visit(const ADCType_isla21xpxx&) = 0;
        virtual void visit(const ADCType_ltc2310&) = 0;
    };
    class iADCType {
    public:
        virtual ~iADCType() = default;
        virtual void accept(iADCTypeAcceptor& acceptor) const = 0;
    };
    class ADCTypeNothing final : public iADCType {
    public:
        void accept(iADCTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class ADCType_isla21xpxx final : public iADCType {
    public:
        void accept(iADCTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class ADCType_ltc2310 final : public iADCType {
    public:
        void accept(iADCTypeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };

    // ------------------------------------------------------------- operations
    virtual void accept_reg_size(iRegSizeAcceptor& visitor) const = 0;
    virtual void accept_iic_type(iIICTypeAcceptor& visitor) const = 0;
    virtual void accept_chrono_stack_type(iChronoStackTypeAcceptor& visitor) const = 0;
    virtual int read_write_values() const = 0;
    virtual int channel_shifts() const = 0;
    virtual int statistics() const = 0;
    virtual bool new_signs() const = 0;
    virtual bool reg1_flag() const = 0;
    virtual int roi() const = 0;
    virtual int binning() const = 0;
    virtual int modulo() const = 0;
    virtual int difs() const = 0;
    virtual int multihit() const = 0;
    virtual int sd_format_extension() const = 0;
    virtual bool tdc_stream_32() const = 0;
    virtual bool tdc_stream_64() const = 0;
    virtual bool dld_stream_32() const = 0;
    virtual bool dld_stream_64() const = 0;
    virtual void accept_cmos_type(iCMOSTypeAcceptor& visitor) const = 0;
    virtual void accept_adc_type(iADCTypeAcceptor& visitor) const = 0;
    // True when the set filled the slots with a control-sign table of its own.
    virtual bool fill_control_signs(ControlSignNameSlots& names) const = 0;
    // The packer factory for 32-bit (true) or 64-bit words, ending
    // measurements the way this firmware does.
    virtual std::unique_ptr<iSignPackerCtor> make_sign_packer_ctor(bool is_32_bit) const = 0;
    // CFPGA::buffer_size as it was when the set was built.
    virtual int read_block_size() const = 0;
    // Flags of register 2, bits 16-19.
    virtual bool reg2_bit18() const = 0;
    virtual bool reg2_bit16() const = 0;
    virtual bool reg2_bit17() const = 0;
    virtual bool reg2_bit19() const = 0;

    // Virtual so that a set can be owned through this interface.
    virtual ~iCapabilities() = default;
};

// The data of a capability set and the operations every layout shares;
// the derived classes differ only in how they fill it.
class CapabilitiesBase : public iCapabilities {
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
    bool fill_control_signs(ControlSignNameSlots&) const override { return false; }
    std::unique_ptr<iSignPackerCtor> make_sign_packer_ctor(bool is_32_bit) const override;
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
class Capabilities final : public iCapabilities {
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
    bool fill_control_signs(ControlSignNameSlots& names) const override { return set_->fill_control_signs(names); }
    std::unique_ptr<iSignPackerCtor> make_sign_packer_ctor(bool is_32_bit) const override {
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
