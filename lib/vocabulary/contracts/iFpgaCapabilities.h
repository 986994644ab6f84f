/*
 * Presents what one FPGA firmware can do as an abstract set of queries. Plain numbers and flags
 * are returned directly, while a choice among hardware kinds is answered by double dispatch: the
 * caller passes an acceptor to the matching accept_ method, and a kind object's accept calls back
 * the visit overload for its own class. The kind classes hold no data, so the class itself is the
 * whole answer. The packer factory is handed out as a unique_ptr the caller owns, and control-sign
 * tables go into owning slots that the caller supplies.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "vocabulary/contracts/iSignPackerCtor.h"

namespace vocabulary {

namespace ControlSignNames {
// Declared only, which is enough to name the slot type; code that destroys or resets a slot needs
// the full class, because unique_ptr deletes through it.
class iName;
} // namespace ControlSignNames

// The 16 control-sign name slots, indexed by code, that a capability set may
// fill with a table of its own.
using ControlSignNameSlots = std::array<std::unique_ptr<ControlSignNames::iName>, 16>;

// What the FPGA firmware can do, as its capability registers 0-2 tell it
// (or, for firmware without them, a probe register and the configuration).
class iCapabilities {
public:
    // ---------------------------------------------------------- register size
    class RegSize16;
    class RegSize32;
    // Each kind has a pure visit of its own, so adding a kind stops every concrete acceptor from
    // compiling until it handles the new one.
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
        // The override has to be repeated in each kind: only here is *this known as a RegSize16,
        // which is what selects the overload. In the base class the call would match neither
        // visit.
        void accept(iRegSizeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };
    class RegSize32 final : public iRegSize {
    public:
        void accept(iRegSizeAcceptor& acceptor) const override { acceptor.visit(*this); }
    };

    // ------------------------------------------------------------- I2C master
    class IICTypeNothing;
    class IICType0;
    // visit returns nothing, so an acceptor that works out a value has to keep it in a member and
    // let its caller read it after the accept call.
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
    // Absence is a kind of its own and not a null pointer, so an acceptor has to say what happens
    // without an I2C master.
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
    // Kinds are declared ahead of the acceptor because its visit signatures name them before their
    // definitions.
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
    // The four overloads differ only in their parameter type, and no sensor class derives from
    // another, so a sensor can't slip into another sensor's visit.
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
        // Virtual so that a sensor kind can be deleted through this base.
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
    // The object reaches visit as a const reference with no ownership passed on; an acceptor that
    // needs the kind later should record its own result and not the address.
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
    // The counts and levels from here on are plain ints, not flags; this interface sets no range
    // for them, so a caller shouldn't assume just 0 or 1.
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
    // The 32-bit and 64-bit answers are separate flags for TDC and for DLD; the interface itself
    // doesn't exclude both or neither being true, so test the width you need and don't infer it
    // from the other.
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
    // Declared out of bit order (18, 16, 17, 19), so go by the name and not by the position.
    virtual bool reg2_bit16() const = 0;
    virtual bool reg2_bit17() const = 0;
    virtual bool reg2_bit19() const = 0;

    // Virtual so that a set can be owned through this interface.
    virtual ~iCapabilities() = default;
};

} // namespace vocabulary
