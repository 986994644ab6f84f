/*
 * Works out at construction what the FPGA firmware supports and keeps the answers for later
 * queries. The selector checks registers 0 and 1 and builds either the alternative or the standard
 * layout, which reads the registers again for itself. Words that fail their check lead to a
 * register size probe, configuration values and fixed defaults, whereas a standard word that
 * passes but holds a code not handled here raises error::NotImplemented. Registers are read
 * through the raising read, so a failed read ends the construction.
 */
#include "device/fpga/FpgaCapabilities.h"

#include "core/errors.h"
#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "config/IConfiguration.h"
#include "device/DeviceKeys.h"
#include "device/fpga/CFPGA.h"
#include "device/fpga/SignPackerCtor.h"

namespace device {

namespace Fpga_ {

namespace {

constexpr std::uint32_t kRegCapabilities0 = 0;
constexpr std::uint32_t kRegCapabilities1 = 1;
constexpr std::uint32_t kRegCapabilities2 = 2;
// Answers 90 on firmware with 32-bit registers.
constexpr std::uint32_t kRegSizeProbe = 29;
constexpr std::uint32_t kRegSizeProbe32 = 90;

// Bits [pos, pos + width) of a register; width stays below 32.
std::uint32_t field(std::uint32_t reg, unsigned pos, unsigned width) {
    // For example, field(0x2005, 12, 2) shifts to 2 and masks with (1 << 2) - 1 = 3, giving 2.
    return (reg >> pos) & ((std::uint32_t{1} << width) - 1u);
}

bool bit(std::uint32_t reg, unsigned pos) { return field(reg, pos, 1) != 0; }

// A feature field that may only say "no" (0) or "yes" (1).
int yes_no(std::uint32_t reg, unsigned pos, unsigned width, const char* unknown) {
    const std::uint32_t value = field(reg, pos, width);
    // A 2-bit field can also hold 2 or 3; such a code stops the construction instead of being
    // taken for "yes".
    if (value > 1) throw error::NotImplemented(unknown);
    return static_cast<int>(value);
}

std::uint32_t read(CFPGA& fpga, std::uint32_t address) {
    std::uint32_t value = 0;
    return fpga.reg_get_checked(value, address);
}

// Reads registers 0 and 1 and tells whether both pass their check; a word
// that fails stops the reading there.
bool read_capability_words(CFPGA& fpga, std::uint32_t& reg0, std::uint32_t& reg1) {
    reg0 = read(fpga, kRegCapabilities0);
    // On this exit reg1 keeps the caller's value, so callers may use the words only after a true
    // result.
    if (!XORCRC_with1::valid(reg0)) return false;
    reg1 = read(fpga, kRegCapabilities1);
    return XORCRC_with1::valid(reg1);
}

std::unique_ptr<vocabulary::iCapabilities::iRegSize> reg_size_from(bool is_32_bit) {
    if (is_32_bit) return std::make_unique<vocabulary::iCapabilities::RegSize32>();
    return std::make_unique<vocabulary::iCapabilities::RegSize16>();
}

} // namespace

bool XORCRC_with1::valid(std::uint32_t reg) {
    std::uint32_t groups = 0;
    // 0x2005 has the non-zero groups 1, 1 and 2, and 1 ^ 1 ^ 2 = 2 passes. 0xFFFF has eight groups
    // of 3, which cancel to 0 and fail. Bits 16 and up do not take part.
    for (unsigned pos = 0; pos < 16; pos += 2) groups ^= field(reg, pos, 2);
    return groups == 2;
}

// ------------------------------------------------------------- shared part

std::unique_ptr<vocabulary::iSignPackerCtor> CapabilitiesBase::make_sign_packer_ctor(bool is_32_bit) const {
    // The word type follows the argument, not the stored register size; only the end sign setting
    // comes from this set, so new_signs_ must be filled first.
    if (is_32_bit) return std::make_unique<SignPackerCtor<std::uint32_t>>(new_signs_);
    return std::make_unique<SignPackerCtor<std::uint64_t>>(new_signs_);
}

void CapabilitiesBase::probe_reg_size(CFPGA& fpga) {
    const bool is_32_bit = read(fpga, kRegSizeProbe) == kRegSizeProbe32;
    reg_size_ = reg_size_from(is_32_bit);
    // Without a valid register 0 the channel shift setting is derived from the register size. The
    // alternative layout overwrites it afterwards.
    channel_shifts_ = is_32_bit ? 1 : 0;
}

void CapabilitiesBase::set_register2_defaults() {
    tdc_stream_32_ = tdc_stream_64_ = dld_stream_32_ = dld_stream_64_ = true;
    cmos_type_ = std::make_unique<CMOSTypeNothing>();
    adc_type_ = std::make_unique<ADCTypeNothing>();
}

// ---------------------------------------------------------- standard layout

CapabilitiesStd::CapabilitiesStd(const IConfiguration& config, CFPGA& fpga) {
    std::uint32_t reg0 = 0;
    std::uint32_t reg1 = 0;
    if (read_capability_words(fpga, reg0, reg1)) {
        decode_register0(reg0);
        decode_register1(reg1);
        // Register 2 is judged separately: if only this word fails, the values decoded from
        // registers 0 and 1 stay and just the register 2 fields get defaults.
        const std::uint32_t reg2 = read(fpga, kRegCapabilities2);
        if (XORCRC_with1::valid(reg2)) {
            decode_register2(reg2);
        } else {
            set_register2_defaults();
        }
    } else {
        fill_fallback(config, fpga);
    }

    // The flags above the checked word are read whether or not it passed.
    const std::uint32_t reg2 = read(fpga, kRegCapabilities2);
    // These bits lie above the 16 that the check covers, so a passing word says nothing about
    // them.
    reg2_bit18_ = bit(reg2, 18);
    reg2_bit16_ = bit(reg2, 16);
    reg2_bit17_ = bit(reg2, 17);
    reg2_bit19_ = bit(reg2, 19);
    block_size_ = fpga.buffer_size();
}

void CapabilitiesStd::decode_register0(std::uint32_t reg0) {
    // Bit 1 marks the alternative layout, which the selector normally sends elsewhere. The
    // register has been read again since then, so the bit is tested once more before the other
    // fields are interpreted.
    if (bit(reg0, 1)) throw error::NotImplemented("FPGA_CapabilitiesStd[65]: Chip is not supported");
    // Traced with 0x2005: bit 0 gives 32-bit registers, bits 2-3 hold 1 for IICType0, bits 4-5
    // hold 0 for no chrono stack, and bits 12-13 hold 2 for read_write_values_.
    reg_size_ = reg_size_from(bit(reg0, 0));

    switch (field(reg0, 2, 2)) {
    case 0: iic_type_ = std::make_unique<IICTypeNothing>(); break;
    case 1: iic_type_ = std::make_unique<IICType0>(); break;
    default: throw error::NotImplemented("FPGA_CapabilitiesStd[81]: I2C type is not implemented");
    }
    switch (field(reg0, 4, 2)) {
    case 0: chrono_stack_type_ = std::make_unique<ChronoStackTypeNothing>(); break;
    case 1: chrono_stack_type_ = std::make_unique<ChronoStackType1>(); break;
    default: throw error::NotImplemented("FPGA_CapabilitiesStd[91]: Chrono stack is not implemented");
    }

    const std::uint32_t read_write_values = field(reg0, 12, 2);
    // Unlike the yes/no fields, this one also accepts 2, so only 3 is refused.
    if (read_write_values > 2)
        throw error::NotImplemented("FPGA_CapabilitiesStd[101]: Read write values are not implemented");
    read_write_values_ = static_cast<int>(read_write_values);
    channel_shifts_ = yes_no(reg0, 6, 2, "FPGA_CapabilitiesStd[109]: Channel shifts are not implemented");
    // This field is four bits wide, so the codes 2 to 15 raise.
    statistics_ = yes_no(reg0, 8, 4, "FPGA_CapabilitiesStd[117]: Statistics type is not implemented");
}

void CapabilitiesStd::decode_register1(std::uint32_t reg1) {
    new_signs_ = bit(reg1, 0);
    reg1_flag_ = bit(reg1, 1);
    roi_ = yes_no(reg1, 2, 2, "FPGA_CapabilitiesStd[129]: Roi type is not implemented");
    binning_ = yes_no(reg1, 4, 2, "FPGA_CapabilitiesStd[137]: Binning type is not implemented");
    modulo_ = yes_no(reg1, 6, 2, "FPGA_CapabilitiesStd[145]: Modulo type is not implemented");
    // Only code 0 is accepted, and it is reported as 1, the same value the fallback and the
    // alternative layout give.
    if (field(reg1, 8, 2) != 0)
        throw error::NotImplemented("FPGA_CapabilitiesStd[151]: Difs type is not implemented");
    difs_ = 1;
    multihit_ = yes_no(reg1, 10, 2, "FPGA_CapabilitiesStd[159]: Multihit type is not implemented");
    sd_format_extension_ = yes_no(reg1, 12, 2, "FPGA_CapabilitiesStd[167]: SD Format extension is not implemented");
}

void CapabilitiesStd::decode_register2(std::uint32_t reg2) {
    tdc_stream_32_ = bit(reg2, 0);
    tdc_stream_64_ = bit(reg2, 1);
    // Four bits allow codes up to 15; anything above 3 raises, so a new sensor type needs its own
    // case here.
    switch (field(reg2, 2, 4)) {
    case 0: cmos_type_ = std::make_unique<CMOSTypeNothing>(); break;
    case 1: cmos_type_ = std::make_unique<CMOSTypeSony_imx174>(); break;
    case 2: cmos_type_ = std::make_unique<CMOSTypeVITA1300>(); break;
    case 3: cmos_type_ = std::make_unique<CMOSTypeSony_imx426>(); break;
    default: throw error::NotImplemented("FPGA_CapabilitiesStd[189]: CMOS type not supported");
    }
    switch (field(reg2, 6, 4)) {
    case 0: adc_type_ = std::make_unique<ADCTypeNothing>(); break;
    case 1: adc_type_ = std::make_unique<ADCType_isla21xpxx>(); break;
    case 2: adc_type_ = std::make_unique<ADCType_ltc2310>(); break;
    default: throw error::NotImplemented("FPGA_CapabilitiesStd[202]: ADC type not supported");
    }
    dld_stream_32_ = bit(reg2, 10);
    dld_stream_64_ = bit(reg2, 11);
}

void CapabilitiesStd::fill_fallback(const IConfiguration& config, CFPGA& fpga) {
    // Sets both the register size and the channel shifts, which is why channel_shifts_ is not
    // assigned below.
    probe_reg_size(fpga);
    if (config.get_bool(device::keys::kI2c, false)) {
        iic_type_ = std::make_unique<IICType0>();
    } else {
        iic_type_ = std::make_unique<IICTypeNothing>();
    }
    if (config::read_now(config, config::keys::tdc::kChronoStack)) {
        chrono_stack_type_ = std::make_unique<ChronoStackType1>();
    } else {
        chrono_stack_type_ = std::make_unique<ChronoStackTypeNothing>();
    }
    read_write_values_ = 1;
    statistics_ = 0;
    // The end sign setting normally comes from bit 0 of register 1, so here the configuration has
    // to supply it.
    new_signs_ = config::read_now(config, config::keys::tdc::kNewSigns);
    // Nothing tells this flag without a valid register 1.
    reg1_flag_ = false;
    roi_ = 1;
    binning_ = 1;
    modulo_ = 1;
    difs_ = 1;
    multihit_ = 1;
    sd_format_extension_ = 0;
    set_register2_defaults();
}

// ------------------------------------------------------- alternative layout

CapabilitiesAlt1::CapabilitiesAlt1(const IConfiguration& config, CFPGA& fpga) {
    std::uint32_t reg0 = 0;
    std::uint32_t reg1 = 0;
    if (read_capability_words(fpga, reg0, reg1)) {
        // The selector saw this bit set, but in its own earlier read; a valid word without it
        // belongs to the standard layout and is refused.
        if (!bit(reg0, 1))
            throw error::NotImplemented("FPGA_CapabilitiesAlt1[41]: Wrong Capabilities class selected.");
        reg_size_ = reg_size_from(bit(reg0, 0));
        new_signs_ = bit(reg1, 0);
    } else {
        // The words changed since the layout was chosen: take what the
        // firmware without capability words would give.
        probe_reg_size(fpga);
        new_signs_ = config::read_now(config, config::keys::tdc::kNewSigns);
    }

    iic_type_ = std::make_unique<IICTypeNothing>();
    chrono_stack_type_ = std::make_unique<ChronoStackTypeNothing>();
    read_write_values_ = 0;
    // Must come after probe_reg_size, which sets this to 1 for 32-bit registers; here it is 0
    // either way.
    channel_shifts_ = 0;
    statistics_ = 0;
    reg1_flag_ = false;
    roi_ = 0;
    binning_ = 0;
    modulo_ = 0;
    difs_ = 1;
    multihit_ = 0;
    sd_format_extension_ = 1;
    set_register2_defaults();
    // Register 2 is not read in this layout, so its flags are fixed as well.
    reg2_bit18_ = reg2_bit16_ = reg2_bit17_ = reg2_bit19_ = false;
    block_size_ = fpga.buffer_size();
}

// ----------------------------------------------------------------- selector

Capabilities::Capabilities(const IConfiguration& config, CFPGA& fpga) {
    std::uint32_t reg0 = 0;
    std::uint32_t reg1 = 0;
    // Bit 1 counts only once both words pass. 0x0007 has groups 3 and 1, 3 ^ 1 = 2, and bit 1 set,
    // so with a valid register 1 it selects the alternative layout. 0x0003 gives 3, fails, and
    // goes to the standard layout, which then uses its fallback.
    if (read_capability_words(fpga, reg0, reg1) && bit(reg0, 1)) {
        set_ = std::make_unique<CapabilitiesAlt1>(config, fpga);
    } else {
        set_ = std::make_unique<CapabilitiesStd>(config, fpga);
    }
}

} // namespace Fpga_

} // namespace device
