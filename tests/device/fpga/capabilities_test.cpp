/*
 * Feeds register words to a fake FPGA, builds a capability set from them and compares the set's
 * answers, flattened to one line by describe, with expected text. The rows cover three outcomes:
 * the standard layout when registers 0 and 1 pass their check, the alternative layout when
 * register 0 passes with bit 1 set, and a fallback that probes register 29 and consults
 * configuration keys. Further tests cover feature values that are refused, failing register reads
 * and the sign packer factory. Each case gets a fresh fake unless a test deliberately changes its
 * registers between two constructions.
 */
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "config/IConfiguration.h"
#include "device/FakeFpga.h"
#include "device/fpga/FpgaCapabilities.h"
#include "device/fpga/RecordingPackedOutput.h"

namespace {

using vocabulary::iCapabilities;

// Bits 14-15 that make the low 14 bits a valid capability word.
std::uint32_t checked(std::uint32_t bits) {
    // The seven two-bit groups are XORed together and the top group is chosen so that all eight
    // give 2. For 0x3 the groups give 3, 3 ^ 2 is 1, and the result is 0x4003; for 0 it is 0x8000.
    // Bits 14 and 15 must be clear on entry, because the check is ORed in. Bits from 16 up pass
    // through and do not count.
    std::uint32_t groups = 0;
    for (unsigned pos = 0; pos < 14; pos += 2) groups ^= (bits >> pos) & 3u;
    return bits | ((groups ^ 2u) << 14);
}

// ------------------------------------------------ naming the type objects

struct RegSizeName : vocabulary::iCapabilities::iRegSizeAcceptor {
    // Stays empty if no visit overload is called, so a missing dispatch shows up in describe as a
    // blank rather than as "-".
    std::string name;
    void visit(const vocabulary::iCapabilities::RegSize16&) override { name = "R16"; }
    void visit(const vocabulary::iCapabilities::RegSize32&) override { name = "R32"; }
};
struct IICName : vocabulary::iCapabilities::iIICTypeAcceptor {
    std::string name;
    void visit(const vocabulary::iCapabilities::IICTypeNothing&) override { name = "-"; }
    void visit(const vocabulary::iCapabilities::IICType0&) override { name = "IIC0"; }
};
struct ChronoName : vocabulary::iCapabilities::iChronoStackTypeAcceptor {
    std::string name;
    void visit(const vocabulary::iCapabilities::ChronoStackTypeNothing&) override { name = "-"; }
    void visit(const vocabulary::iCapabilities::ChronoStackType1&) override { name = "CS1"; }
};
struct CmosName : vocabulary::iCapabilities::iCMOSTypeAcceptor {
    std::string name;
    void visit(const vocabulary::iCapabilities::CMOSTypeNothing&) override { name = "-"; }
    void visit(const vocabulary::iCapabilities::CMOSTypeVITA1300&) override { name = "vita1300"; }
    void visit(const vocabulary::iCapabilities::CMOSTypeSony_imx174&) override { name = "imx174"; }
    void visit(const vocabulary::iCapabilities::CMOSTypeSony_imx426&) override { name = "imx426"; }
};
struct AdcName : vocabulary::iCapabilities::iADCTypeAcceptor {
    std::string name;
    void visit(const vocabulary::iCapabilities::ADCTypeNothing&) override { name = "-"; }
    void visit(const vocabulary::iCapabilities::ADCType_isla21xpxx&) override { name = "isla21xpxx"; }
    void visit(const vocabulary::iCapabilities::ADCType_ltc2310&) override { name = "ltc2310"; }
};

// Everything a capability set answers, in one line:
// reg size, I2C, chrono stack, sensor, ADC | rw shifts stats | new-signs
// reg1-flag | roi binning modulo difs multihit sd | streams TDC32 TDC64
// DLD32 DLD64 | register-2 bits 16 17 18 19 | block size.
std::string describe(const vocabulary::iCapabilities& caps) {
    RegSizeName reg_size;
    IICName iic;
    ChronoName chrono;
    CmosName cmos;
    AdcName adc;
    // Type features are reached only by double dispatch: each accept call must run before the
    // matching name is streamed below.
    caps.accept_reg_size(reg_size);
    caps.accept_iic_type(iic);
    caps.accept_chrono_stack_type(chrono);
    caps.accept_cmos_type(cmos);
    caps.accept_adc_type(adc);
    std::ostringstream out;
    // Flags print as 0 or 1 and are packed without separators, so position alone identifies them.
    // In "000100" the fourth digit is difs, which is 1 even when its register field is zero.
    out << reg_size.name << ' ' << iic.name << ' ' << chrono.name << ' ' << cmos.name << ' ' << adc.name << " | rw"
        << caps.read_write_values() << " sh" << caps.channel_shifts() << " st" << caps.statistics() << " | ns"
        << caps.new_signs() << " f" << caps.reg1_flag() << " | " << caps.roi() << caps.binning() << caps.modulo()
        << caps.difs() << caps.multihit() << caps.sd_format_extension() << " | " << caps.tdc_stream_32()
        << caps.tdc_stream_64() << caps.dld_stream_32() << caps.dld_stream_64() << " | " << caps.reg2_bit16()
        << caps.reg2_bit17() << caps.reg2_bit18() << caps.reg2_bit19() << " | " << caps.read_block_size();
    return out.str();
}

// Looks only for reads (kind 'r'), so a write to the same address does not count. It tells whether
// a register was consulted, not how often.
bool read_register(const FakeFpga& fpga, std::uint32_t address) {
    for (const auto& access : fpga.log)
        if (access.kind == 'r' && access.address == address) return true;
    return false;
}

// ------------------------------------------------------------ word check

TEST(CapabilityWordCheck, XorOfTheTwoBitGroupsMustBeTwo) {
    // Each word is split into eight two-bit groups. 0xC100 has groups 1 and 3, and 1 ^ 3 is 2, so
    // it passes; 0xC002 has 2 and 3, which give 1, so it fails. An all-zero word gives 0 and
    // therefore fails, which keeps it apart from 0x8000, a valid word with no features.
    struct Case {
        std::uint32_t word;
        bool valid;
    };
    // clang-format off
    const Case cases[] = {
        {0x00000000, false},  // firmware without capability words
        {0x00008000, true},   // no features
        {0x00000002, true},
        {0x0000C002, false},  // bits 1, 14, 15
        {0x0000C100, true},   // difs 1, check 3
        {0x0000400C, true},   // sensor type 3, check 1
        {0x0000C010, true},   // sensor type 4, check 3
        {0x00004000, false},
        {0x0000FFFF, false},
        {0x00002AAA, true},   // seven groups of 2, check 0
        {0xFFFF8000, true},   // bits above 15 are not checked
        {0x00018000, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(device::Fpga_::XORCRC_with1::valid(c.word), c.valid) << std::hex << c.word;
    }
}

// --------------------------------------------------------------- decoding

struct DecodeCase {
    const char* name;
    // Raw words for registers 0, 1, 2 and 29. A failed check in register 0 or 1 leads to the
    // fallback, while one in register 2 alone keeps the standard layout, drops sensor and ADC, and
    // turns all four stream flags on. Bits 16 to 19 of register 2 are read even then: 0x000A0000
    // sets bits 17 and 19 and gives "0101".
    std::uint32_t reg0, reg1, reg2, reg29;
    ConfigMap config;
    std::string expected;
    // True for the fallback rows only. Some other rows also hold 90 in register 29, to show that
    // the value has no influence when the layout is known.
    bool probes_reg29;
};

// All the fields a set fills; register 0 with bit 0, I2C, chrono stack,
// shifts, statistics and read/write values 2.
const std::uint32_t kReg0All = checked(0x1 | (1u << 2) | (1u << 4) | (1u << 6) | (1u << 8) | (2u << 12));
// New signs, flag, ROI, binning, modulo, multihit, SD.
const std::uint32_t kReg1All = checked(0x3 | (1u << 2) | (1u << 4) | (1u << 6) | (1u << 10) | (1u << 12));
// Only the fallback rows take these features from the keys. The three spellings differ on purpose,
// so each accepted form of "on" is exercised; the "keys set to no" row does the same for "off".
const ConfigMap kAllKeysOn = {{"I2C:I2C", "yes"}, {"TDC:ChronoStack", "Y"}, {"TDC:NewSigns", "1"}};

// clang-format off
const DecodeCase kDecodeCases[] = {
    {"no features", 0x8000, 0x8000, 0x8000, 0, {},
     "R16 - - - - | rw0 sh0 st0 | ns0 f0 | 000100 | 0000 | 0000 | 1048576", false},
    {"every feature",
     kReg0All,
     kReg1All,
     checked(0x3 | (3u << 2) | (2u << 6) | (1u << 10) | (1u << 11)) | 0x000F0000,
     0,
     {},
     "R32 IIC0 CS1 imx426 ltc2310 | rw2 sh1 st1 | ns1 f1 | 111111 | 1111 | 1111 | 1048576",
     false},
    {"imx174, isla, 32-bit streams only", 0x8000, 0x8000,
     checked(0x1 | (1u << 2) | (1u << 6) | (1u << 10)), 0, {},
     "R16 - - imx174 isla21xpxx | rw0 sh0 st0 | ns0 f0 | 000100 | 1010 | 0000 | 1048576", false},
    {"vita1300, 64-bit streams only", 0x8000, 0x8000, checked((2u << 2) | 0x2 | (1u << 11)), 0, {},
     "R16 - - vita1300 - | rw0 sh0 st0 | ns0 f0 | 000100 | 0101 | 0000 | 1048576", false},
    {"sensor 3 with check 1", 0x8000, 0x8000, 0x400C, 0, {},
     "R16 - - imx426 - | rw0 sh0 st0 | ns0 f0 | 000100 | 0000 | 0000 | 1048576", false},
    {"register 2 fails its check, flags above still read", kReg0All, kReg1All, 0x000A0000, 90, kAllKeysOn,
     "R32 IIC0 CS1 - - | rw2 sh1 st1 | ns1 f1 | 111111 | 1111 | 0101 | 1048576", false},
    {"alternative layout", 0x0002, checked(0x1 | (1u << 2)), checked(0xFFF) | 0x000F0000, 90, kAllKeysOn,
     "R16 - - - - | rw0 sh0 st0 | ns1 f0 | 000101 | 1111 | 0000 | 1048576", false},
    {"alternative layout, 32-bit registers", checked(0x3), 0x8000, 0, 0, {},
     "R32 - - - - | rw0 sh0 st0 | ns0 f0 | 000101 | 1111 | 0000 | 1048576", false},
    {"all zero, probe 90, keys on", 0, 0, 0x00050000, 90, kAllKeysOn,
     "R32 IIC0 CS1 - - | rw1 sh1 st0 | ns1 f0 | 111110 | 1111 | 1010 | 1048576", true},
    {"all zero, probe not 90, no keys", 0, 0, 0, 89, {},
     "R16 - - - - | rw1 sh0 st0 | ns0 f0 | 111110 | 1111 | 0000 | 1048576", true},
    {"keys set to no", 0, 0, 0, 0, {{"I2C:I2C", "NO"}, {"TDC:ChronoStack", "n"}, {"TDC:NewSigns", "0"}},
     "R16 - - - - | rw1 sh0 st0 | ns0 f0 | 111110 | 1111 | 0000 | 1048576", true},
    {"register 1 fails its check", kReg0All, 0x4000, 0x8000, 0, {},
     "R16 - - - - | rw1 sh0 st0 | ns0 f0 | 111110 | 1111 | 0000 | 1048576", true},
    {"bit 1 with a failing check is not the alternative layout", 0xC002, 0x8000, 0x8000, 90, {},
     "R32 - - - - | rw1 sh1 st0 | ns0 f0 | 111110 | 1111 | 0000 | 1048576", true},
};
// clang-format on

TEST(Capabilities, DecodesRegisterTriples) {
    for (const DecodeCase& c : kDecodeCases) {
        // Names the table row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        FakeFpga fpga;
        fpga.registers = {{0, c.reg0}, {1, c.reg1}, {2, c.reg2}, {29, c.reg29}};
        IConfiguration config;
        config.apply_overrides(c.config);
        const device::Fpga_::Capabilities caps(config, fpga);
        EXPECT_EQ(describe(caps), c.expected);
        // Checked in both directions: the fallback has to probe, and a recognised layout must not.
        EXPECT_EQ(read_register(fpga, 29), c.probes_reg29);
        // Building and querying a capability set must leave the device's registers unwritten.
        EXPECT_TRUE(fpga.writes().empty());
    }
}

TEST(Capabilities, BlockSizeIsTheFpgaBufferSize) {
    // One register 0 value for each path: standard, alternative and fallback. 4096 differs from
    // the 1048576 seen in the decoding rows, so a constant block size would fail here.
    for (std::uint32_t reg0 : {0x8000u, 0x0002u, 0x0000u}) {
        FakeFpga fpga;
        fpga.buffer_size_value = 4096;
        fpga.registers = {{0, reg0}, {1, 0x8000}};
        const IConfiguration config;
        EXPECT_EQ(device::Fpga_::Capabilities(config, fpga).read_block_size(), 4096) << reg0;
    }
}

TEST(Capabilities, AlternativeLayoutDoesNotReadRegister2) {
    FakeFpga fpga;
    fpga.registers = {{0, 0x0002}, {1, 0x8000}};
    // Reading either register would fail, so construction has to finish without depending on them.
    // The log is then searched for register 2 as well, which would expose an attempt whose error
    // was swallowed.
    fpga.failing_reads = {2, 29};
    const IConfiguration config;
    const device::Fpga_::Capabilities caps(config, fpga);
    EXPECT_FALSE(read_register(fpga, 2));
}

TEST(Capabilities, AlternativeLayoutWhoseWordsChangeFallsBackToTheProbe) {
    // Valid while the layout is chosen, zero when the set reads them again.
    FakeFpga fpga;
    // The first read returns 0x0002, which passes and selects the alternative layout; the second
    // returns 0, which fails the check.
    fpga.read_sequences[0] = {0x0002, 0x0000};
    fpga.registers = {{1, 0x8000}, {29, 90}};
    IConfiguration config;
    config.apply_overrides({{"TDC:NewSigns", "yes"}});
    const device::Fpga_::Capabilities caps(config, fpga);
    // The layout is not chosen again: "000101" and rw0 are still the alternative set's answers.
    // Only R32, from the 90 in register 29, and ns1, from the key, come from the fallback sources.
    EXPECT_EQ(describe(caps), "R32 - - - - | rw0 sh0 st0 | ns1 f0 | 000101 | 1111 | 0000 | 1048576");
}

// --------------------------------------------------------------- failures

struct FailureCase {
    std::uint32_t reg0, reg1, reg2;
    const char* message;
};

// These words pass the check, so decoding reaches the bad field instead of falling back. For
// example, checked(2u << 2) is 0x0008: the single group is already 2, so the check bits are 0, and
// bit 1 is clear, which rules out the alternative layout. The 8u << 8 row shows that the
// statistics field extends to bit 11. Messages are compared in full, including the number in
// brackets.
const FailureCase kUnknownFeatures[] = {
    {checked(2u << 2), 0x8000, 0x8000, "FPGA_CapabilitiesStd[81]: I2C type is not implemented"},
    {checked(3u << 2), 0x8000, 0x8000, "FPGA_CapabilitiesStd[81]: I2C type is not implemented"},
    {checked(2u << 4), 0x8000, 0x8000, "FPGA_CapabilitiesStd[91]: Chrono stack is not implemented"},
    {checked(3u << 12), 0x8000, 0x8000, "FPGA_CapabilitiesStd[101]: Read write values are not implemented"},
    {checked(2u << 6), 0x8000, 0x8000, "FPGA_CapabilitiesStd[109]: Channel shifts are not implemented"},
    {checked(2u << 8), 0x8000, 0x8000, "FPGA_CapabilitiesStd[117]: Statistics type is not implemented"},
    {checked(8u << 8), 0x8000, 0x8000, "FPGA_CapabilitiesStd[117]: Statistics type is not implemented"},
    {0x8000, checked(2u << 2), 0x8000, "FPGA_CapabilitiesStd[129]: Roi type is not implemented"},
    {0x8000, checked(2u << 4), 0x8000, "FPGA_CapabilitiesStd[137]: Binning type is not implemented"},
    {0x8000, checked(3u << 6), 0x8000, "FPGA_CapabilitiesStd[145]: Modulo type is not implemented"},
    {0x8000, 0xC100, 0x8000, "FPGA_CapabilitiesStd[151]: Difs type is not implemented"},
    {0x8000, checked(2u << 8), 0x8000, "FPGA_CapabilitiesStd[151]: Difs type is not implemented"},
    {0x8000, checked(2u << 10), 0x8000, "FPGA_CapabilitiesStd[159]: Multihit type is not implemented"},
    {0x8000, checked(2u << 12), 0x8000, "FPGA_CapabilitiesStd[167]: SD Format extension is not implemented"},
    {0x8000, 0x8000, 0xC010, "FPGA_CapabilitiesStd[189]: CMOS type not supported"},
    {0x8000, 0x8000, checked(15u << 2), "FPGA_CapabilitiesStd[189]: CMOS type not supported"},
    {0x8000, 0x8000, checked(3u << 6), "FPGA_CapabilitiesStd[202]: ADC type not supported"},
    {0x8000, 0x8000, checked(15u << 6), "FPGA_CapabilitiesStd[202]: ADC type not supported"},
};

TEST(Capabilities, UnknownFeatureValuesAreNotImplemented) {
    for (const FailureCase& c : kUnknownFeatures) {
        SCOPED_TRACE(c.message);
        FakeFpga fpga;
        fpga.registers = {{0, c.reg0}, {1, c.reg1}, {2, c.reg2}};
        const IConfiguration config;
        try {
            device::Fpga_::Capabilities caps(config, fpga);
            // Reached only if the constructor returns. The failure is non-fatal, so the remaining
            // rows still run; an exception of another type would leave the loop.
            ADD_FAILURE() << "no error raised";
        } catch (const error::NotImplemented& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.code(), -9000);
        }
    }
}

TEST(Capabilities, EachLayoutRefusesTheOthersWords) {
    FakeFpga fpga;
    const IConfiguration config;
    fpga.registers = {{0, 0x0002}, {1, 0x8000}};
    try {
        // The concrete layout classes are built directly, bypassing the selection in Capabilities,
        // to show that each one checks register 0 itself.
        device::Fpga_::CapabilitiesStd caps(config, fpga);
        ADD_FAILURE() << "no error raised";
    } catch (const error::NotImplemented& e) {
        EXPECT_STREQ(e.what(), "FPGA_CapabilitiesStd[65]: Chip is not supported");
    }
    // 0x8000 passes the check but has bit 1 clear, so it is a standard word and the alternative
    // class must reject it.
    fpga.registers[0] = 0x8000;
    try {
        device::Fpga_::CapabilitiesAlt1 caps(config, fpga);
        ADD_FAILURE() << "no error raised";
    } catch (const error::NotImplemented& e) {
        EXPECT_STREQ(e.what(), "FPGA_CapabilitiesAlt1[41]: Wrong Capabilities class selected.");
    }
}

TEST(Capabilities, FailedRegisterReadsAreConnectionLost) {
    struct Case {
        const char* name;
        std::uint32_t reg0, reg1;
        // The one address whose read fails. The register values beside it steer construction onto
        // the path that needs that address: zeros in registers 0 and 1 lead to the fallback, where
        // register 29 and register 2 are both required.
        std::uint32_t failing;
    };
    // clang-format off
    const Case cases[] = {
        {"register 0", 0x8000, 0x8000, 0},
        {"register 1", 0x8000, 0x8000, 1},
        {"register 2", 0x8000, 0x8000, 2},
        {"register 29 in the fallback", 0, 0, 29},
        {"register 2 in the fallback", 0, 0, 2},
        {"register 1 before the alternative layout", 0x0002, 0x8000, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFpga fpga;
        fpga.registers = {{0, c.reg0}, {1, c.reg1}, {2, 0x8000}, {29, 90}};
        fpga.failing_reads = {c.failing};
        const IConfiguration config;
        try {
            device::Fpga_::Capabilities caps(config, fpga);
            ADD_FAILURE() << "no error raised";
        } catch (const error::ConnectionLost& e) {
            // Every path reports the same message and code, so a lost connection is not mistaken
            // for an unsupported feature or hidden by the fallback.
            EXPECT_STREQ(e.what(), "FPGA[69]: Could not get fpga register");
            EXPECT_EQ(e.code(), -90);
        }
    }
}

// ---------------------------------------------------------- packer factory

TEST(Capabilities, SignPackerFactoryFollowsWidthAndNewSigns) {
    struct Case {
        // Only bit 0, new signs, varies: 0x8000 leaves it clear and checked(0x1), which is 0xC001,
        // sets it. With new signs the end-of-measure word has its low four bits clear, at either
        // width.
        std::uint32_t reg1;
        bool is_32_bit;
        RecordingPackedOutput::Word end_of_measure;
    };
    const Case cases[] = {
        {0x8000, true, {32, 0xFFFFFFFFu}},
        {0x8000, false, {64, 0xFFFFFFFFFFFFFFFFull}},
        {checked(0x1), true, {32, 0xFFFFFFF0u}},
        {checked(0x1), false, {64, 0xFFFFFFFFFFFFFFF0ull}},
    };
    for (const Case& c : cases) {
        FakeFpga fpga;
        fpga.registers = {{0, 0x8000}, {1, c.reg1}, {2, 0x8000}};
        const IConfiguration config;
        const device::Fpga_::Capabilities caps(config, fpga);
        const auto factory = caps.make_sign_packer_ctor(c.is_32_bit);
        // Fatal, because the factory is dereferenced next.
        ASSERT_NE(factory, nullptr);
        RecordingPackedOutput output;
        factory->end_of_measure()->pack(output, 0);
        // Comparing whole vectors also requires exactly one word, so an extra or missing write
        // fails, as does the right value at the wrong width.
        EXPECT_EQ(output.words, std::vector<RecordingPackedOutput::Word>{c.end_of_measure})
            << std::hex << c.reg1 << ' ' << c.is_32_bit;
    }
}

} // namespace
