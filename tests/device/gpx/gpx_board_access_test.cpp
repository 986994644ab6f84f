/*
 * Checks device::Gpx32Reg, which spreads GPX chips over several boards and writes whole 32-bit
 * values. The configuration fixes the number of boards, chips per board and channels per board,
 * and these decide which board a chip address or a correction value belongs to. Board registers
 * are written at 0x80000000 plus the board number shifted left by 8 plus the register, and read at
 * the same address without the top bit. Operations that have no board form keep the register
 * sequences of CGPX.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceTestSupport.h"
#include "device/FakeFpga.h"
#include "core/Exception.h"
#include "config/IConfiguration.h"
#include "device/gpx/Gpx32Reg.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
using Access = FakeFpga::Access;


// Two boards of two chips each, R-mode: four channels per board.
struct TwoBoards : ::testing::Test {
    std::shared_ptr<FakeFpga> fpga = std::make_shared<FakeFpga>();
    // Mask 3 makes two boards, and four chips over two boards make two per board. With 16
    // addresses per chip, each board covers 32 GPX addresses.
    device::Gpx32Reg gpx{fpga,
                         config_with({{"TDC:SubdeviceMask", "3"}, {"TDC:GpxCount", "4"}, {"TDC:GPX_Mode", "R"}})};
};

// Chips per board is the configured count divided by the boards, rounded down but at least 1. For
// mask 4 in I-mode that is 3 boards, 4 / 3 = 1 chip and 8 channels. R and G give two channels per
// chip, and channel duplication doubles the number: two chips give 8 instead of 4.
TEST(Gpx32RegLayout, BoardsChipsAndChannelsFollowTheConfiguration) {
    struct Case {
        ConfigMap config;
        uint32_t boards, chips_per_board, channels_per_board, duplication;
    };
    const std::vector<Case> cases = {
        {{}, 1, 2, 4, 1}, // defaults: mask 1, two chips, R-mode
        {{{"TDC:SubdeviceMask", "3"}, {"TDC:GpxCount", "4"}, {"TDC:GPX_Mode", "R"}}, 2, 2, 4, 1},
        {{{"TDC:ChannelDuplication", "Y"}}, 1, 2, 8, 2},
        {{{"TDC:SubdeviceMask", "4"}, {"TDC:GpxCount", "4"}, {"TDC:GPX_Mode", "I"}}, 3, 1, 8, 1},
        {{{"TDC:SubdeviceMask", "7"}, {"TDC:GpxCount", "2"}}, 3, 1, 2, 1}, // quotient 0 raised to 1
        {{{"TDC:GpxCount", "3"}, {"TDC:GPX_Mode", "G"}}, 1, 3, 6, 1},
        {{{"TDC:GpxCount", "2"}, {"TDC:GPX_Mode", "i"}}, 1, 2, 4, 1}, // only "I" is I-mode
        {{{"TDC:SubdeviceMask", "0x4000000000000000"}}, 63, 1, 2, 1},
    };
    for (const auto& c : cases) {
        // The index comes from the distance to the first element, so c has to be a reference into
        // the vector, not a copy.
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
        device::Gpx32Reg gpx(std::make_shared<FakeFpga>(), config_with(c.config));
        EXPECT_EQ(gpx.board_count(), c.boards);
        EXPECT_EQ(gpx.gpx_per_board(), c.chips_per_board);
        EXPECT_EQ(gpx.channels_per_board(), c.channels_per_board);
        EXPECT_EQ(gpx.duplication(), c.duplication);
    }
}

// Such a mask would give no board at all, so the constructor throws, and the message names the
// setting. The last value is the smallest int64_t.
TEST(Gpx32RegLayout, SubdeviceMaskBelowOneIsRefused) {
    for (const char* mask : {"0", "-1", "-9223372036854775808"}) {
        SCOPED_TRACE(mask);
        try {
            device::Gpx32Reg gpx(std::make_shared<FakeFpga>(), config_with({{"TDC:SubdeviceMask", mask}}));
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), -7);
            EXPECT_NE(std::string(e.what()).find("TDC:SubdeviceMask"), std::string::npos);
        }
    }
}

// At least one chip and one channel must remain, because addresses and corrections are shared out
// among boards by these numbers.
TEST(Gpx32RegLayout, NegativeChipCountStaysUsable) {
    auto fpga = std::make_shared<FakeFpga>();
    device::Gpx32Reg gpx(fpga, config_with({{"TDC:GpxCount", "-1"}}));
    EXPECT_GE(gpx.gpx_per_board(), 1u);
    EXPECT_GT(gpx.channels_per_board(), 0u);
    EXPECT_TRUE(gpx.write_register(0x12345, 1));
    EXPECT_TRUE(gpx.set_corrections({1, 2, 3}));
}

// Counts up to the highest set bit, not the number of set bits: 4 gives 3 although only one bit is
// set. Zero and negative masks give 0.
TEST(Gpx32RegBoardCount, IsTheBitLengthOfTheMask) {
    const std::vector<std::pair<int64_t, uint32_t>> cases = {{1, 1},    {2, 2}, {3, 2},  {4, 3},
                                                             {0xFF, 8}, {0, 0}, {-5, 0}, {INT64_MAX, 63}};
    for (const auto& [mask, bits] : cases) EXPECT_EQ(device::subdevice_board_count(mask), bits) << mask;
}

// The address is split by 32: 37 is board 1, address 5. The value then goes out in one write to
// window register 0x10, followed by the address in 0x14 and command 1 in 0x15. The flags byte
// bypasses the window and takes only the low 8 bits, so 0xCAFEF00D becomes 0x0D.
TEST_F(TwoBoards, WriteRegisterGoesToTheBoardOfTheChip) {
    const std::vector<std::pair<uint32_t, Writes>> cases = {
        // GPX address 37: chip 2, board 1, address 5 within the board.
        {37, {{0x80000110, 0xCAFEF00D}, {0x80000114, 5}, {0x80000115, 1}}},
        {5, {{0x80000010, 0xCAFEF00D}, {0x80000014, 5}, {0x80000015, 1}}},
        {16 + 12, {{0x80000010, 0xCAFEF00D}, {0x80000014, 28}, {0x80000015, 1}}},
        // Board address 15 is the board's flags byte; the rules apply to the
        // address within the board, so chip 1's register 15 is a plain write.
        {32 + 15, {{0x8000011E, 0x0D}}},
        {48 + 15, {{0x80000110, 0xCAFEF00D}, {0x80000114, 31}, {0x80000115, 1}}},
    };
    for (const auto& [address, writes] : cases) {
        fpga->log.clear();
        EXPECT_TRUE(gpx.write_register(address, 0xCAFEF00D)) << address;
        EXPECT_EQ(fpga->writes(), writes) << address;
    }
}

// As with the flags byte, the rule looks at the address within the board, so 40 and 41 are refused
// on board 1 just like 8 and 9 on board 0.
TEST_F(TwoBoards, BoardAddressesEightAndNineAreRefused) {
    for (uint32_t address : {8u, 9u, 32u + 8, 32u + 9}) {
        EXPECT_FALSE(gpx.write_register(address, 1)) << address;
    }
    EXPECT_TRUE(fpga->log.empty());
}

TEST_F(TwoBoards, RefusedBoardWritesGiveFalse) {
    for (uint32_t failing : {0x80000110u, 0x80000114u, 0x80000115u}) {
        fpga->failing_writes = {failing};
        EXPECT_FALSE(gpx.write_register(37, 1)) << failing;
    }
    // Address 47 is board 1, address 15, so its only write is the one to the flags register.
    fpga->failing_writes = {0x8000011E};
    EXPECT_FALSE(gpx.write_register(47, 1));
}

// The window is set up with write addresses that have the top bit set, but the data is fetched
// from 0x110 without it. One 32-bit read replaces the two halves of CGPX.
TEST_F(TwoBoards, ReadRegisterUsesTheBoardReadForm) {
    fpga->registers[0x110] = 0x87654321;
    EXPECT_EQ(gpx.read_register(37), 0x87654321u);
    EXPECT_EQ(fpga->log, (std::vector<Access>{{'w', 0x80000114, 5}, {'w', 0x80000115, 2}, {'r', 0x110, 0x87654321}}));

    fpga->log.clear();
    for (uint32_t address : {13u, 14u, 15u, 32u + 13, 32u + 15}) EXPECT_EQ(gpx.read_register(address), 0u) << address;
    EXPECT_TRUE(fpga->log.empty());

    // Only board addresses 13-15 are skipped: chip 1 of a board reads 29-31.
    EXPECT_EQ(gpx.read_register(48 + 15), 0x87654321u);
    EXPECT_EQ(fpga->log,
              (std::vector<Access>{{'w', 0x80000114, 31}, {'w', 0x80000115, 2}, {'r', 0x110, 0x87654321}}));

    fpga->failing_reads = {0x110};
    EXPECT_EQ(gpx.read_register(37), 0u);
}

// With one chip a board covers 16 addresses, so 16 * 257 + 3 means board 257, address 3. The low
// eight bits of 257 are 1, and the write goes to board 1.
TEST(Gpx32RegBoards, OnlyTheLowEightBitsOfTheBoardAreUsed) {
    auto fpga = std::make_shared<FakeFpga>();
    device::Gpx32Reg gpx(fpga, config_with({{"TDC:GpxCount", "1"}}));
    EXPECT_TRUE(gpx.write_register(16 * 257 + 3, 7));
    EXPECT_EQ(fpga->writes(), (Writes{{0x80000110, 7}, {0x80000114, 3}, {0x80000115, 1}}));
}

// The timer and the first two extender values each fit in one write, to 32, 59 and 61. The third
// extender value and the flags are still cut to 16 bits, and the flags go to 0xFF1E.
TEST_F(TwoBoards, WholeDeviceRegistersUseThirtyTwoBitValues) {
    EXPECT_EQ(gpx.set_timer(0x12345678), 0);
    EXPECT_EQ(gpx.set_time_range_extender(0x11112222, 0x33334444, 0x55556666), 0);
    EXPECT_TRUE(gpx.write_flags(0x12345));
    EXPECT_EQ(fpga->writes(),
              (Writes{{32, 0x12345678}, {59, 0x11112222}, {61, 0x33334444}, {63, 0x6666}, {0xFF1E, 0x2345}}));

    fpga->log.clear();
    // The error codes are those of CGPX. With 61 refused, the write to 59 has already been made
    // and stays in the log.
    fpga->failing_writes = {32, 61};
    EXPECT_EQ(gpx.set_timer(1), -63);
    EXPECT_EQ(gpx.set_time_range_extender(1, 2, 3), -64);
    EXPECT_EQ(fpga->writes(), (Writes{{59, 1}}));
}

TEST_F(TwoBoards, OperationsWithoutBoardFormKeepTheirPlainRegisters) {
    gpx.set_mode(1, 64, 0);
    EXPECT_EQ(gpx.start_reading(), 0);
    EXPECT_TRUE(gpx.fire_start());
    EXPECT_EQ(gpx.set_mode_words(1, 2), 0);
    EXPECT_EQ(fpga->writes(), (Writes{{20, 9}, {22, 8}, {21, 4}, {21, 64}, {24, 1}, {25, 2}}));
}

// Values are dealt out four per board, starting at register 0x40 of each, so the fifth value goes
// to 0x80000140. Two boards take eight; 30 and 31 are dropped and the result is still true.
TEST_F(TwoBoards, CorrectionsStopAtTheLastBoard) {
    const std::vector<uint32_t> values = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31};
    EXPECT_TRUE(gpx.set_corrections(values));
    EXPECT_EQ(fpga->writes(), (Writes{{0x80000040, 10},
                                      {0x80000041, 11},
                                      {0x80000042, 12},
                                      {0x80000043, 13},
                                      {0x80000140, 20},
                                      {0x80000141, 21},
                                      {0x80000142, 22},
                                      {0x80000143, 23}}));
    std::vector<uint32_t> out = {99};
    // Unlike CGPX, the values cannot be read back even after a successful set, and the output
    // vector is left as it was.
    EXPECT_FALSE(gpx.get_corrections(out));
    EXPECT_EQ(out, (std::vector<uint32_t>{99}));
}

TEST_F(TwoBoards, RefusedCorrectionGivesFalse) {
    // This is channel 1 of board 1, the place of the sixth value, so five writes come before the
    // refusal.
    fpga->failing_writes = {0x80000141};
    EXPECT_FALSE(gpx.set_corrections({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fpga->writes().size(), 5u);
}

} // namespace
