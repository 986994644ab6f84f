/*
 * Drives the I2C adapter offered to outside code against a fake FPGA and checks the command words
 * that reach the bus. Status values are laid out in the fake first, then the adapter runs through
 * a real CI2C, and the recorded register writes are compared. Further tests check which failures
 * turn into ReadError or WriteError and which arguments are refused before any register is
 * touched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "device/FakeFpga.h"
#include "device/i2c/I2C.h"
#include "device/plinth/IICAdapterForExternal.h"

namespace {

constexpr uint32_t kStatus = 24;
constexpr uint32_t kCommand = 58;
// With this bit set in the status, the master reports that no acknowledge was received.
constexpr uint32_t kNoAck = 0x8000;

using ReadError = device::plinth::iIICBusAccess::ReadError;
using WriteError = device::plinth::iIICBusAccess::WriteError;

// An FPGA whose register accesses raise, as a device whose connection is lost.
class ThrowingFpga : public FakeFpga {
public:
    bool reg_set_impl(uint32_t, uint32_t) override { throw error::ConnectionLost("FPGA[1]: lost"); }
};

class AdapterTest : public ::testing::Test {
protected:
    // Must be declared before the adapter, whose initialiser uses it.
    std::shared_ptr<FakeFpga> fpga = std::make_shared<FakeFpga>();
    device::IICAdapterForExternal adapter{std::make_shared<device::CI2C>(fpga)};

    // Keeps the order of the writes and drops those to other registers.
    std::vector<uint32_t> command_words() const {
        std::vector<uint32_t> words;
        for (const auto& [address, value] : fpga->writes())
            if (address == kCommand) words.push_back(value);
        return words;
    }
};

TEST_F(AdapterTest, ReportsVersionZero) { EXPECT_EQ(adapter.version(), 0u); }

TEST_F(AdapterTest, ReadReturnsTheBytesReceivedAndEndsWithStop) {
    fpga->read_sequences[kStatus] = {0, 0x11, 0x122, 0x33}; // address ack, then three bytes
    // Only the low eight bits of a status word are data, so 0x122 arrives as 0x22.
    EXPECT_EQ(adapter.read(0x50, 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    // The address goes out shifted left by one with the read bit set: 0x50 gives 0x90A1. The last
    // receive step differs from the others by 0x0800.
    EXPECT_EQ(command_words(), (std::vector<uint32_t>{0x9001 + 2 * 0x50, 0x2000, 0x2000, 0x2800, 0x4000}));
}

TEST_F(AdapterTest, ReadOfNothingSendsAddressAndStop) {
    EXPECT_TRUE(adapter.read(0x20, 0).empty());
    EXPECT_EQ(command_words(), (std::vector<uint32_t>{0x9001 + 2 * 0x20, 0x4000}));
}

TEST_F(AdapterTest, WriteSendsEveryByteAndEndsWithStop) {
    EXPECT_EQ(adapter.write(0x50, {0xAA, 0x07}), 0);
    // The read bit is clear here, so the address word is 0x90A0; each data byte is added to
    // 0x1000.
    EXPECT_EQ(command_words(), (std::vector<uint32_t>{0x9000 + 2 * 0x50, 0x10AA, 0x1007, 0x4000}));
}

TEST_F(AdapterTest, BusFailuresBecomeReadAndWriteErrors) {
    fpga->registers[kStatus] = kNoAck;
    EXPECT_THROW(adapter.read(0x50, 2), ReadError);
    EXPECT_THROW(adapter.write(0x50, {1}), WriteError);
    // The no-ack status is cleared so that the next errors can only come from the failing register
    // read.
    fpga->registers[kStatus] = 0;
    fpga->failing_reads.insert(kStatus);
    EXPECT_THROW(adapter.read(0x50, 2), ReadError);
    EXPECT_THROW(adapter.write(0x50, {1}), WriteError);
}

TEST_F(AdapterTest, WriteErrorCarriesTheMastersMessage) {
    fpga->registers[kStatus] = kNoAck;
    try {
        adapter.write(0x50, {1});
        FAIL() << "no error";
    } catch (const WriteError& e) {
        EXPECT_STREQ(e.what(), "I2C[32]: No ack received");
    }
}

TEST(IICAdapter, ErrorsRaisedInsideTheMasterPassOnReadAndBecomeWriteErrorOnWrite) {
    device::IICAdapterForExternal adapter{std::make_shared<device::CI2C>(std::make_shared<ThrowingFpga>())};
    // A caller of read must expect more than ReadError, while write turns the same exception into
    // its own type.
    EXPECT_THROW(adapter.read(0x50, 1), error::ConnectionLost);
    EXPECT_THROW(adapter.write(0x50, {1}), WriteError);
}

TEST_F(AdapterTest, AddressesOutsideSevenBitsAreRefusedBeforeTheBus) {
    // Cut to eight bits they would reach another device (0x150 -> 0x50).
    for (int address : {-1, 0x80, 0xFF, 0x150}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(adapter.read(address, 1), ReadError);
        EXPECT_THROW(adapter.write(address, {1}), WriteError);
    }
    EXPECT_TRUE(fpga->log.empty());
    // Both ends of the valid address range pass, even with no data.
    EXPECT_NO_THROW(adapter.read(0x7F, 0));
    EXPECT_NO_THROW(adapter.write(0, {}));
}

TEST_F(AdapterTest, ReadTooLongForOneTransferIsRefusedBeforeAllocating) {
    EXPECT_THROW(adapter.read(0x50, 0x80000000u), ReadError);
    EXPECT_TRUE(fpga->log.empty());
}

// One transfer carries at most 64 bytes; a longer read would allocate its
// buffer and hold the bus for one step per byte, up to 2^31 of them.
TEST_F(AdapterTest, ReadsBeyondOneTransferOf64BytesAreRefusedBeforeTheBus) {
    // 65 is the first count refused; 0xFFFFFFFF would become -1 as an int and slip under a signed
    // limit.
    for (unsigned count : {65u, 4096u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        try {
            adapter.read(0x50, count);
            // Unlike FAIL, this goes on with the remaining counts.
            ADD_FAILURE() << "accepted";
        } catch (const ReadError& e) {
            EXPECT_STREQ(e.what(), "I2C read too long");
        }
    }
    EXPECT_TRUE(fpga->log.empty());

    const std::vector<uint8_t> bytes = adapter.read(0x50, 64);
    EXPECT_EQ(bytes.size(), 64u);
    const std::vector<uint32_t> words = command_words();
    ASSERT_EQ(words.size(), 66u); // address, 64 receive steps, stop
    // Index 0 is the address, so index 64 is the last receive step.
    EXPECT_EQ(words[64], 0x2800u);
    EXPECT_EQ(words[65], 0x4000u);
}

} // namespace
