/*
 * Checks device::CGPX against a fake FPGA that logs register accesses, so the tests can pin the
 * exact order and values of what reaches the device. Operations go through the device::iGpx
 * interface, mostly from tables that pair a call with its expected result and writes. Refused
 * reads and writes are set up in the fake, and an access that is refused does not show up in its
 * log. Chip registers are reached through a window: data halves in registers 16 and 17, the chip
 * address in 20 and a command in 21.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceTestSupport.h"
#include "device/FakeFpga.h"
#include "core/Exception.h"
#include "config/IConfiguration.h"
#include "device/gpx/CGPX.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
using Access = FakeFpga::Access;


// The order of the members matters: gpx is built from fpga and config, so both must be declared
// before it. googletest builds a new fixture for each test, so flags, offset and corrections start
// afresh.
struct CgpxFixture : ::testing::Test {
    std::shared_ptr<FakeFpga> fpga = std::make_shared<FakeFpga>();
    IConfiguration config;
    device::CGPX gpx{fpga, config};
};

// An operation, what it returns (bool as 0/1) and the writes it must make.
struct SequenceCase {
    const char* name;
    // Returning int64_t lets operations that return int and those that return bool share one
    // table.
    std::function<int64_t(device::iGpx&)> run;
    int64_t result;
    Writes writes;
};

// Values wider than a register are split low half first: writing 0x12345678 to chip register 5
// puts 0x5678 in 16 and 0x1234 in 17, then address 5 in 20 and command 1 in 21. The command comes
// last because it acts on what the window already holds. Some operands are cut to 16 bits instead,
// such as the third extender value, 0x55556666, which becomes 0x6666. The divider is written as
// its value minus one, so 4 becomes 3.
TEST_F(CgpxFixture, OperationsWriteTheirRegisterSequences) {
    // clang-format off
    const std::vector<SequenceCase> cases = {
        {"mode words keep 16 bits", [](device::iGpx& g) { return g.set_mode_words(0x1FFFF, 0x12345); }, 0,
         {{24, 0xFFFF}, {25, 0x2345}}},
        {"chip register", [](device::iGpx& g) { return g.write_register(5, 0x12345678); }, 1,
         {{16, 0x5678}, {17, 0x1234}, {20, 5}, {21, 1}}},
        {"chip 1 register", [](device::iGpx& g) { return g.write_register(28, 0xFFFF0000); }, 1,
         {{16, 0}, {17, 0xFFFF}, {20, 28}, {21, 1}}},
        {"address 15 is the flags byte", [](device::iGpx& g) { return g.write_register(15, 0x1FF); }, 1, {{30, 0xFF}}},
        {"address 8 cannot be written", [](device::iGpx& g) { return g.write_register(8, 1); }, 0, {}},
        {"address 9 cannot be written", [](device::iGpx& g) { return g.write_register(9, 1); }, 0, {}},
        {"timer halves", [](device::iGpx& g) { return g.set_timer(0x12345678); }, 0, {{32, 0x5678}, {33, 0x1234}}},
        {"fire start", [](device::iGpx& g) { return g.fire_start(); }, 1, {{21, 64}}},
        {"start generator",
         [](device::iGpx& g) { return g.set_start_generator(0x10001, 0x20002, 0x30003, 0xABCD1234, 0x15555); }, 1,
         {{50, 1}, {51, 2}, {52, 3}, {53, 0x1234}, {54, 0xABCD}, {55, 0x5555}}},
        {"register 44", [](device::iGpx& g) { return g.write_reg44(0x12345); }, 1, {{44, 0x2345}}},
        {"time range extender",
         [](device::iGpx& g) { return g.set_time_range_extender(0x11112222, 0x33334444, 0x55556666); }, 0,
         {{59, 0x2222}, {60, 0x1111}, {61, 0x4444}, {62, 0x3333}, {63, 0x6666}}},
        {"start divider minus one", [](device::iGpx& g) { return g.set_start_divider(4); }, 0, {{47, 3}}},
        {"flags word", [](device::iGpx& g) { return g.write_flags(0x12345); }, 1, {{30, 0x2345}}},
        {"corrections in halves", [](device::iGpx& g) { return g.set_corrections({0x10002, 0x30004}); }, 1,
         {{64, 2}, {65, 1}, {66, 4}, {67, 3}}},
        {"no corrections", [](device::iGpx& g) { return g.set_corrections({}); }, 1, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fake, so the writes of the case before must go first.
        fpga->log.clear();
        EXPECT_EQ(c.run(gpx), c.result);
        EXPECT_EQ(fpga->writes(), c.writes);
    }
}

// An operation whose write to `failing` is refused: its result and the
// writes made before the refusal.
struct FailureCase {
    const char* name;
    std::function<int64_t(device::iGpx&)> run;
    // Address of the register whose write the fake refuses.
    uint32_t failing;
    int64_t result;
    Writes writes;
};

// A refusal must end the sequence at once, so the expected writes are exactly those before the
// failing register. start_reading has its own code for each step (-60 for the address, -61 for the
// flags, -62 for the command), while set_timer gives -63 for either half. Operations that return
// bool give 0.
TEST_F(CgpxFixture, RefusedWritesStopTheSequenceWithTheOperationsResult) {
    // Mode 1 with 64-bit words makes the flag word 8, which the "start command" case expects in
    // register 22.
    gpx.set_mode(1, 64, 0);
    // clang-format off
    const std::vector<FailureCase> cases = {
        {"mode word 1", [](device::iGpx& g) { return g.set_mode_words(1, 2); }, 24, -49, {}},
        {"mode word 2", [](device::iGpx& g) { return g.set_mode_words(1, 2); }, 25, -49, {{24, 1}}},
        {"start address", [](device::iGpx& g) { return g.start_reading(); }, 20, -60, {}},
        {"start flags", [](device::iGpx& g) { return g.start_reading(); }, 22, -61, {{20, 9}}},
        {"start command", [](device::iGpx& g) { return g.start_reading(); }, 21, -62, {{20, 9}, {22, 8}}},
        {"timer low", [](device::iGpx& g) { return g.set_timer(0x10002); }, 32, -63, {}},
        {"timer high", [](device::iGpx& g) { return g.set_timer(0x10002); }, 33, -63, {{32, 2}}},
        {"time range extender", [](device::iGpx& g) { return g.set_time_range_extender(1, 2, 3); }, 61, -64,
         {{59, 1}, {60, 0}}},
        {"start divider", [](device::iGpx& g) { return g.set_start_divider(2); }, 47, -65, {}},
        {"chip register high half", [](device::iGpx& g) { return g.write_register(3, 0x10002); }, 17, 0, {{16, 2}}},
        {"chip register command", [](device::iGpx& g) { return g.write_register(3, 0x10002); }, 21, 0,
         {{16, 2}, {17, 1}, {20, 3}}},
        {"flags byte", [](device::iGpx& g) { return g.write_register(15, 3); }, 30, 0, {}},
        {"start generator", [](device::iGpx& g) { return g.set_start_generator(1, 2, 3, 4, 5); }, 53, 0,
         {{50, 1}, {51, 2}, {52, 3}}},
        {"fire start", [](device::iGpx& g) { return g.fire_start(); }, 21, 0, {}},
        {"register 44", [](device::iGpx& g) { return g.write_reg44(1); }, 44, 0, {}},
        {"flags word", [](device::iGpx& g) { return g.write_flags(1); }, 30, 0, {}},
        {"second correction", [](device::iGpx& g) { return g.set_corrections({1, 2, 3}); }, 66, 0, {{64, 1}, {65, 0}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fpga->log.clear();
        // The assignment replaces the set, so the register refused in the previous case works
        // again.
        fpga->failing_writes = {c.failing};
        EXPECT_EQ(c.run(gpx), c.result);
        EXPECT_EQ(fpga->writes(), c.writes);
    }
}

// Mode 1 gives 8, 32-bit words add 0x100 and time tag 3 adds 0x800, which makes 0x908; offset 6
// turns it into 0x90E. The sum wraps at 16 bits: flags 0xFFFF plus offset 2 is 0x10001, and 1 is
// written.
TEST_F(CgpxFixture, StartReadingWritesFlagsPlusOffsetAsSixteenBits) {
    gpx.set_mode(1, 32, 3);
    gpx.set_mode_offset(6);
    EXPECT_EQ(gpx.start_reading(), 0);
    EXPECT_EQ(fpga->writes(), (Writes{{20, 9}, {22, 0x90E}, {21, 4}}));

    fpga->log.clear();
    gpx.flags = 0xFFFF;
    gpx.set_mode_offset(2);
    EXPECT_EQ(gpx.start_reading(), 0);
    EXPECT_EQ(fpga->writes(), (Writes{{20, 9}, {22, 1}, {21, 4}}));
}

// Modes 0 to 4 give 0, 8, 24, 32 and 40 and replace the old word, so 0xFFFF with mode 0 becomes 0.
// An unknown mode keeps the old word, but the word width still counts: 0x1000 with mode 9 and 32
// bits becomes 0x1100.
TEST(GpxStartFlags, ModeWordWidthAndTimeTag) {
    struct Case {
        uint16_t before;
        int mode;
        uint8_t word_bits;
        int time_tag;
        uint16_t flags;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0x1234, 5, 64, 0, 0x1234},  // unknown mode keeps the word
        {0x1234, -1, 64, 8, 0x1234}, // unknown time tag adds nothing
        {0, 1, 32, 3, 0x908},
        {0xFFFF, 0, 64, 0, 0},
        {0, 2, 64, 1, 24 | 0x400},
        {0, 3, 64, 2, 32 | 0x200},
        {0, 4, 64, 4, 40 | 0x600},
        {0, 0, 64, 5, 0xC00},
        {0, 0, 64, 6, 0xA00},
        {0, 0, 32, 7, 0x100 | 0xE00},
        {0x1000, 9, 32, 0, 0x1100},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Without the cast to int, the uint8_t width would be printed as a character.
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.mode << " bits " << int(c.word_bits) << " tag " << c.time_tag);
        EXPECT_EQ(device::gpx_start_flags(c.before, c.mode, c.word_bits, c.time_tag), c.flags);

        // The same case through the class: set_mode must store the word that the free function
        // computes and touch no register. The word reaches the device only with a later call such
        // as start_reading.
        auto fpga = std::make_shared<FakeFpga>();
        device::CGPX gpx(fpga, IConfiguration{});
        gpx.flags = c.before;
        // The result is 0 for unknown modes and time tags too.
        EXPECT_EQ(gpx.set_mode(c.mode, c.word_bits, c.time_tag), 0);
        EXPECT_EQ(gpx.flags, c.flags);
        EXPECT_TRUE(fpga->log.empty());
    }
}

// A read writes the address to 20 and command 2 to 21, then takes the low half from 16 and the
// high half from 17, giving 0x1234 << 16 | 0x5678. Addresses 0, 12, 16 and 28 are the ends of the
// two readable ranges.
TEST_F(CgpxFixture, ReadRegisterUsesTheWindowForChipsZeroAndOne) {
    fpga->registers[16] = 0x5678;
    fpga->registers[17] = 0x1234;
    EXPECT_EQ(gpx.read_register(28), 0x12345678u);
    EXPECT_EQ(fpga->log, (std::vector<Access>{{'w', 20, 28}, {'w', 21, 2}, {'r', 16, 0x5678}, {'r', 17, 0x1234}}));

    for (uint32_t address : {0u, 12u, 16u}) {
        fpga->log.clear();
        EXPECT_EQ(gpx.read_register(address), 0x12345678u) << address;
        EXPECT_EQ(fpga->log.size(), 4u) << address;
    }
}

TEST_F(CgpxFixture, UnreadableAddressesGiveZeroWithoutTouchingTheDevice) {
    // A nonzero data register would expose a window read that should not have happened.
    fpga->registers[16] = 1;
    for (uint32_t address : {13u, 14u, 15u, 29u, 31u, 32u, 0xFFFFFFFFu}) {
        EXPECT_EQ(gpx.read_register(address), 0u) << address;
    }
    EXPECT_TRUE(fpga->log.empty());
}

// Each of the four window accesses fails in turn. With 0x5678 in the low half, a partly finished
// read would show up as a nonzero result. The caller cannot tell a failed read from a register
// that holds 0.
TEST_F(CgpxFixture, FailedWindowReadGivesZero) {
    fpga->registers[16] = 0x5678;
    for (uint32_t failing : {20u, 21u}) {
        fpga->failing_writes = {failing};
        EXPECT_EQ(gpx.read_register(1), 0u) << failing;
    }
    // The window writes must succeed again, or the failing data reads would not be reached.
    fpga->failing_writes.clear();
    for (uint32_t failing : {16u, 17u}) {
        fpga->failing_reads = {failing};
        EXPECT_EQ(gpx.read_register(1), 0u) << failing;
    }
}

TEST_F(CgpxFixture, ReadFlagsReadsRegister30) {
    fpga->registers[30] = 0x55;
    EXPECT_EQ(gpx.read_flags(), 0x55u);
    fpga->failing_reads = {30};
    EXPECT_EQ(gpx.read_flags(), 0u);
}

// The flag selects the block that starts at register 64 (false) or 96 (true). Two segments take
// four registers, and only the low 16 bits of each are kept: 0xBBBB0013 becomes 0x13.
TEST_F(CgpxFixture, ReadSegmentsTakesLowHalvesFromEitherBlock) {
    for (uint32_t r = 0; r < 4; ++r) {
        fpga->registers[64 + r] = 0xAAAA0000 | r;
        fpga->registers[96 + r] = 0xBBBB0010 | r;
    }
    std::vector<uint16_t> out;
    EXPECT_TRUE(gpx.read_segments(out, 2, false));
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_TRUE(gpx.read_segments(out, 2, true));
    EXPECT_EQ(out, (std::vector<uint16_t>{0x10, 0x11, 0x12, 0x13}));

    fpga->log.clear();
    fpga->failing_reads = {66};
    EXPECT_FALSE(gpx.read_segments(out, 2, false));
    EXPECT_EQ(fpga->log.size(), 2u); // 64, 65; stops at 66
}

// Mode 2 gives flag word 24, and that is what register 22 gets. start_reading would add the offset
// and write 30 here.
TEST_F(CgpxFixture, InterruptTimerWritesFlagsWithoutOffsetThenCommand) {
    gpx.set_mode(2, 64, 0);
    gpx.set_mode_offset(6);
    gpx.interrupt_timer();
    EXPECT_EQ(fpga->writes(), (Writes{{22, 24}, {21, 128}}));
}

// interrupt_timer returns nothing, so a refusal is neither reported nor thrown. The flags still
// come first: if register 22 refuses them, command 128 is not sent to 21.
TEST_F(CgpxFixture, InterruptTimerSwallowsRefusedWrites) {
    fpga->failing_writes = {22};
    EXPECT_NO_THROW(gpx.interrupt_timer());
    EXPECT_TRUE(fpga->writes().empty()); // the command is not sent

    fpga->failing_writes = {21};
    EXPECT_NO_THROW(gpx.interrupt_timer());
    EXPECT_EQ(fpga->writes(), (Writes{{22, 0}}));
}

// The list is stored whether or not the device takes it, so after a failed set_corrections
// get_corrections still returns the new values. Before the first set it returns false. A later set
// replaces the whole list: {7, 8, 9} becomes {1}.
TEST_F(CgpxFixture, CorrectionsAreKeptEvenWhenTheFirstWriteFails) {
    std::vector<uint32_t> out;
    EXPECT_FALSE(gpx.get_corrections(out));

    fpga->failing_writes = {64};
    EXPECT_FALSE(gpx.set_corrections({7, 8, 9}));
    EXPECT_TRUE(gpx.get_corrections(out));
    EXPECT_EQ(out, (std::vector<uint32_t>{7, 8, 9}));

    fpga->failing_writes.clear();
    EXPECT_TRUE(gpx.set_corrections({1}));
    EXPECT_TRUE(gpx.get_corrections(out));
    EXPECT_EQ(out, (std::vector<uint32_t>{1}));
}

struct FrequencyCase {
    const char* name;
    std::function<int(device::iGpx&, uint32_t&, uint32_t&)> run;
    // Register of the low half; the high half is in the next one.
    uint32_t low_reg;
    int error;
};

const std::vector<FrequencyCase> kFrequencies = {
    {"start", [](device::iGpx& g, uint32_t& l, uint32_t& h) { return g.get_start_frequency(l, h); }, 40, -67},
    {"tag", [](device::iGpx& g, uint32_t& l, uint32_t& h) { return g.get_tag_frequency(l, h); }, 42, -120},
};

// The halves are read one after the other, so a counter that moves in between could give a mixed
// value. Each round therefore reads low, high, low, high and accepts the pair only if both
// readings match. Here the first round sees 100/7 and 101/7 and is dropped; the second sees 101/7
// twice.
TEST(GpxFrequency, TakesAPairOnlyWhenTwoReadingsAgree) {
    for (const auto& c : kFrequencies) {
        SCOPED_TRACE(c.name);
        auto fpga = std::make_shared<FakeFpga>();
        device::CGPX gpx(fpga, IConfiguration{});
        // First round: the low half moves; second round: stable.
        fpga->read_sequences[c.low_reg] = {100, 101, 101, 101};
        fpga->read_sequences[c.low_reg + 1] = {7, 7, 7, 7};
        uint32_t low = 0;
        uint32_t high = 0;
        EXPECT_EQ(c.run(gpx, low, high), 0);
        EXPECT_EQ(low, 101u);
        EXPECT_EQ(high, 7u);
        const std::vector<Access> round = {
            {'r', c.low_reg, 101}, {'r', c.low_reg + 1, 7}, {'r', c.low_reg, 101}, {'r', c.low_reg + 1, 7}};
        // Must be an ASSERT: the next check starts at the fifth log entry, which a shorter log
        // would not have.
        ASSERT_EQ(fpga->log.size(), 8u);
        EXPECT_EQ(std::vector<Access>(fpga->log.begin() + 4, fpga->log.end()), round);
        EXPECT_TRUE(fpga->writes().empty());
    }
}

TEST(GpxFrequency, FailedReadGivesTheOperationsError) {
    for (const auto& c : kFrequencies) {
        SCOPED_TRACE(c.name);
        auto fpga = std::make_shared<FakeFpga>();
        device::CGPX gpx(fpga, IConfiguration{});
        // The low half is read without trouble and the high half fails, yet neither output may
        // change: low and high keep 5 and 6.
        fpga->failing_reads = {c.low_reg + 1};
        uint32_t low = 5;
        uint32_t high = 6;
        EXPECT_EQ(c.run(gpx, low, high), c.error);
        EXPECT_EQ(low, 5u);
        EXPECT_EQ(high, 6u);
    }
}

TEST(GpxFrequency, CounterThatNeverSettlesEndsWithTheError) {
    for (const auto& c : kFrequencies) {
        SCOPED_TRACE(c.name);
        auto fpga = std::make_shared<FakeFpga>();
        device::CGPX gpx(fpga, IConfiguration{});
        // The low half counts up on every read, more often than the retries.
        auto& moving = fpga->read_sequences[c.low_reg];
        // Each attempt takes two values of the low half, so the retries use 2 *
        // kStablePairAttempts of them and leave the 10 extra ones. That remainder shows that the
        // loop ended by its limit and not because the values ran out.
        for (uint32_t v = 0; v < 2 * device::CGPX::kStablePairAttempts + 10; ++v) moving.push_back(v);
        uint32_t low = 0;
        uint32_t high = 0;
        EXPECT_EQ(c.run(gpx, low, high), c.error);
        EXPECT_EQ(fpga->log.size(), 4u * device::CGPX::kStablePairAttempts);
        EXPECT_EQ(moving.size(), 10u);
    }
}

TEST(GpxStartMeasureCounter, FirmwareFeatureSelectsTheExtractor) {
    struct Case {
        // Null leaves the key out of the configuration.
        const char* feature;
        uint32_t expected;
        size_t accesses;
    };
    const std::vector<Case> cases = {
        {nullptr, 0xFFFFFFFF, 0},
        {"0", 0xFFFFFFFF, 0},
        {"1", 77, 1},
        {"2", 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature ? c.feature : "absent");
        auto fpga = std::make_shared<FakeFpga>();
        // Set in each case, so 77 can only come back if the register was really read.
        fpga->registers[46] = 77;
        const IConfiguration config = c.feature ? config_with({{"firmware_features:measurement_counter", c.feature}})
                                                : IConfiguration{};
        device::CGPX gpx(fpga, config);
        EXPECT_EQ(gpx.get_start_measure_counter(), c.expected);
        EXPECT_EQ(fpga->log.size(), c.accesses);
    }
}

// This operation has no error value to return: with the feature on, a failed read of register 46
// is thrown as an Exception with code -90.
TEST(GpxStartMeasureCounter, FailedReadRaisesConnectionLost) {
    auto fpga = std::make_shared<FakeFpga>();
    fpga->failing_reads = {46};
    device::CGPX gpx(fpga, config_with({{"firmware_features:measurement_counter", "1"}}));
    try {
        gpx.get_start_measure_counter();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), -90);
        EXPECT_STREQ(e.what(), "FPGA[69]: Could not get fpga register");
    }
}

} // namespace
