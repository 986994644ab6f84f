/*
 * Checks how configuration records are parsed from text and how they are read from a serial EEPROM
 * over the FPGA's I2C master. A simulated EEPROM hooks into the fake FPGA: command words written
 * to register 58 change its state, and its answers appear in register 24. The parser tests work on
 * plain byte buffers; the others store an image of version, length, text and checksum and run the
 * real read path on it. A bad image or a failed read must give an empty configuration, while a
 * refused address write must raise an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "device/i2c/EepromConfiguration.h"
#include "device/FakeFpga.h"

namespace {

constexpr uint32_t kStatus = 24;
constexpr uint32_t kCommand = 58;
// Bit 15 of the status word. The fake EEPROM answers a start with it when it does not acknowledge.
constexpr uint32_t kNoAck = 0x8000;

using Entries = std::map<std::string, std::string>;

// Copies into an ordered std::map so that expected entries can be written as a literal and
// compared with ==. The named local makes begin() and end() belong to one container.
Entries entries_of(const IConfiguration& config) {
    const ConfigMap values = config.value_map();
    return Entries(values.begin(), values.end());
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

uint8_t xor_of(const std::string& text) {
    uint8_t sum = 0;
    for (char c : text) sum ^= static_cast<uint8_t>(c);
    return sum;
}

// Version byte, big-endian length, text, checksum.
std::vector<uint8_t> eeprom_image(uint8_t version, const std::string& text) {
    std::vector<uint8_t> image;
    image.reserve(text.size() + 4);
    image.push_back(version);
    // High byte first: a text of 33 bytes is stored as 0x00, 0x21. Two bytes limit the text to
    // 65535.
    image.push_back(static_cast<uint8_t>(text.size() >> 8));
    image.push_back(static_cast<uint8_t>(text.size()));
    for (char c : text) image.push_back(static_cast<uint8_t>(c));
    image.push_back(xor_of(text));
    return image;
}

// A serial EEPROM at 0x57 on the FPGA's I2C bus, answering the master's
// command words through the status register. Two address bytes set its
// address counter, every received byte advances it; unwritten cells read
// 0xFF. It can refuse to acknowledge the start of chosen read transactions.
class EepromOnBus {
public:
    EepromOnBus(FakeFpga& fpga, std::vector<uint8_t> memory) : fpga_(fpga), memory_(std::move(memory)) {
        // The hook captures this, so the object must outlive the FPGA's use of it and must not be
        // moved. A test that needs a hook of its own has to call this one from it, as the
        // failed-read test does.
        fpga_.on_write = [this](uint32_t address, uint32_t word) {
            if (address == kCommand) command(word);
        };
    }

    int read_transactions = 0; // acknowledged ones
    int stops = 0;
    int nak_read_transaction = 0; // 1-based; 0: none
    bool present = true;

private:
    void command(uint32_t word) {
        if ((word & 0xF000) == 0x9000) {
            const bool reading = word & 1;
            // The low nine bits are the address shifted left by one plus the read bit: 0x90AE is a
            // write to 0x57, 0x90AF a read from it.
            bool ack = present && ((word & 0x1FF) >> 1) == 0x57;
            // The counter moves only for read starts that would otherwise be acknowledged, so
            // address writes do not count towards nak_read_transaction.
            if (ack && reading && ++read_started_ == nak_read_transaction) ack = false;
            if (ack && reading) ++read_transactions;
            answer(ack ? 0 : kNoAck);
        } else if ((word & 0xF000) == 0x1000) {
            // Two address bytes push out the old counter completely: 0x00 then 0x03 gives 3
            // whatever it held before. That is what lets a second read start at a new address.
            counter_ = ((counter_ << 8) | (word & 0xFF)) & 0xFFFF;
            answer(0);
        } else if (word == 0x2000 || word == 0x2800) {
            // The byte is placed in the status register before the counter moves on, so
            // consecutive receive commands walk through memory. 0x2800 differs from 0x2000 for the
            // master only; here both deliver one byte.
            answer(counter_ < memory_.size() ? memory_[counter_] : 0xFF);
            ++counter_;
        } else if (word == 0x4000) {
            ++stops;
        }
    }
    void answer(uint32_t value) { fpga_.registers[kStatus] = value; }

    FakeFpga& fpga_;
    std::vector<uint8_t> memory_;
    // The longest image has 3 + 65535 + 1 = 65539 bytes, so its last three lie at addresses 65536
    // to 65538.
    uint32_t counter_ = 0; // not wrapped at 64 KiB, so the longest text fits whole
    int read_started_ = 0;
};

// Parsing the record text.

struct ParseCase {
    const char* name;
    std::string text;
    bool ok;
    Entries expected;
};

TEST(EepromRecords, ParsesRecordsUpToTheEndMark) {
    // The rules behind these cases: a section runs to the first ':', a key to the next ':', and a
    // value to the first ']'. The next byte must be '[' for another record or '.' for the end.
    // Brackets are therefore plain bytes in a section, and "[s]x:k:v]" has the section "s]x".
    const std::vector<ParseCase> cases{
        {"two records", "[TDC:ConfVsn:2][device:sn:abc]", false, {}},
        {"two records with end mark",
         "[TDC:ConfVsn:2][device:sn:abc].",
         true,
         {{"TDC:ConfVsn", "2"}, {"device:sn", "abc"}}},
        {"no records", ".", true, {}},
        {"first record of a key wins", "[TDC:x:1][TDC:x:2].", true, {{"TDC:x", "1"}}},
        {"value holds ':' and '['", "[CMOS:Mask:1:2][a:b:[c].", true, {{"CMOS:Mask", "1:2"}, {"a:b", "[c"}}},
        {"bytes kept as they stand", "[ s : k :  v ].", true, {{" s : k ", "  v "}}},
        {"empty section, key and value", "[::].", true, {{":", ""}}},
        {"bytes after the end mark are ignored", "[a:b:c].garbage", true, {{"a:b", "c"}}},
        {"section may hold ']' and '['", "[s]x:k:v].", true, {{"s]x:k", "v"}}},
        {"empty text", "", false, {}},
        {"no end mark", "[a:b:c]", false, {}},
        {"line end before the end mark", "[a:b:c]\n.", false, {}},
        {"blank between records", "[a:b:c] [d:e:f].", false, {}},
        {"something before the first record", "x[a:b:c].", false, {}},
        {"truncated in the value", "[a:b:c", false, {}},
        {"truncated in the key", "[a:b", false, {}},
        {"truncated in the section", "[a", false, {}},
        {"record without key separator", "[ab].", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IConfiguration target;
        const auto text = bytes_of(c.text);
        EXPECT_EQ(device::parse_eeprom_records(text.data(), text.size(), target), c.ok);
        EXPECT_EQ(entries_of(target), c.expected);
    }
}

TEST(EepromRecords, ParsesOnlyTheGivenLength) {
    IConfiguration target;
    const auto text = bytes_of("[a:b:c].[d:e:f].");
    // Seven bytes cover "[a:b:c]" exactly; the '.' at index 7 must not be read.
    EXPECT_FALSE(device::parse_eeprom_records(text.data(), 7, target)); // the end mark lies beyond
    EXPECT_TRUE(entries_of(target).empty());
}

TEST(EepromRecords, MergeKeepsTargetKeysAndFormatErrorKeepsTargetUntouched) {
    IConfiguration target;
    target.insert_if_absent("TDC:x", "ini");

    auto good = bytes_of("[TDC:x:eeprom][TDC:y:2].");
    EXPECT_TRUE(device::parse_eeprom_records(good.data(), good.size(), target));
    EXPECT_EQ(entries_of(target), (Entries{{"TDC:x", "ini"}, {"TDC:y", "2"}}));

    auto broken = bytes_of("[TDC:z:3][TDC:w:4]");
    // Both records are complete and only the end mark is lacking. Neither may reach the target, so
    // the whole text has to be checked before anything is merged.
    EXPECT_FALSE(device::parse_eeprom_records(broken.data(), broken.size(), target));
    EXPECT_EQ(entries_of(target), (Entries{{"TDC:x", "ini"}, {"TDC:y", "2"}}));
}

// Reading the EEPROM over the I2C master.

struct ImageCase {
    const char* name;
    std::vector<uint8_t> image;
    Entries expected;
};

std::vector<uint8_t> flip_bit(std::vector<uint8_t> image, std::size_t index, int bit) {
    image.at(index) ^= static_cast<uint8_t>(1u << bit);
    return image;
}

// Changes only the two length bytes; text and checksum stay where they were, so the reader looks
// for the checksum in the wrong place.
std::vector<uint8_t> with_length(std::vector<uint8_t> image, uint16_t length) {
    image.at(1) = static_cast<uint8_t>(length >> 8);
    image.at(2) = static_cast<uint8_t>(length);
    return image;
}

TEST(EepromConfig, BuildsConfigurationOnlyFromValidVersionOneData) {
    const std::string records = "[TDC:ConfVsn:2][device:sn:12:34].";
    const Entries parsed{{"TDC:ConfVsn", "2"}, {"device:sn", "12:34"}};
    const auto good = eeprom_image(1, records);
    // Text starts at image byte 3. Flipping bit 0 of text byte 5 turns 'C' into 'B', which still
    // parses, so only the checksum catches it. With length 200 the reader sees the 33 text bytes,
    // their checksum and 166 erased cells, which XOR to 0, while the cell taken as checksum holds
    // 0xFF.
    const std::vector<ImageCase> cases{
        {"good records", good, parsed},
        {"flipped bit in the text", flip_bit(good, 3 + 5, 0), {}},
        {"flipped bit in the last text byte", flip_bit(good, 3 + records.size() - 1, 7), {}},
        {"flipped checksum bit", flip_bit(good, 3 + records.size(), 3), {}},
        {"version 0: no data", eeprom_image(0, records), {}},
        {"unsupported version", eeprom_image(2, records), {}},
        {"version 0xFF (erased EEPROM)", std::vector<uint8_t>(8, 0xFF), {}},
        {"length 0, checksum 0: no end mark", eeprom_image(1, ""), {}},
        {"text truncated before its end mark", eeprom_image(1, "[TDC:ConfVsn:2][device:sn"), {}},
        {"stored length shorter than the records", with_length(good, 10), {}},
        {"stored length beyond the stored data", with_length(good, 200), {}},
        {"only an end mark", eeprom_image(1, "."), {}},
        {"line end between records", eeprom_image(1, "[a:b:c]\n."), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fpga = std::make_shared<FakeFpga>();
        EepromOnBus eeprom(*fpga, c.image);
        auto config = read_eeprom_config(fpga);
        // Bad data never shows as a null pointer or an exception here; the caller gets a usable
        // object without entries.
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(entries_of(*config), c.expected);
        EXPECT_EQ(config->describe(), "simple configuration");
    }
}

TEST(EepromConfig, BusStepsOfOneRead) {
    auto fpga = std::make_shared<FakeFpga>();
    const std::string text = "[a:b:c]."; // 8 bytes and the checksum
    EepromOnBus eeprom(*fpga, eeprom_image(1, text));

    std::vector<uint8_t> stream;
    // A start value that cannot be right, so the check proves that the length was written. It
    // counts the text only, while the stream also holds the checksum.
    std::size_t length = 99;
    EXPECT_EQ(read_eeprom_stream(fpga, stream, length), 1);
    EXPECT_EQ(length, text.size());
    auto expected_stream = bytes_of(text);
    expected_stream.push_back(xor_of(text));
    EXPECT_EQ(stream, expected_stream);

    std::vector<std::pair<uint32_t, uint32_t>> expected{
        {57, 0},      {56, 95},     {57, 0xC0},                               // master set up with divider 95
        {58, 0x90AE}, {58, 0x1000}, {58, 0x1000},                             // address 0, no stop
        {58, 0x90AF}, {58, 0x2000}, {58, 0x2000}, {58, 0x2800}, {58, 0x4000}, // header
        {58, 0x90AE}, {58, 0x1000}, {58, 0x1003},                             // address 3, no stop
        {58, 0x90AF}};
    // Nine bytes are due, eight of text and the checksum. The first eight use 0x2000 and the ninth
    // 0x2800, which marks the last byte of a transaction.
    for (int i = 0; i < 8; ++i) expected.push_back({58, 0x2000});
    expected.push_back({58, 0x2800});
    expected.push_back({58, 0x4000});
    EXPECT_EQ(fpga->writes(), expected);
}

TEST(EepromConfig, LongestTextIsReadIn64ByteTransactions) {
    std::string text = "[a:b:c].";
    // Everything after the end mark is filler that the parser ignores but the checksum covers.
    // 65535 is the largest length the two length bytes can hold.
    text.resize(65535, 'z');
    auto fpga = std::make_shared<FakeFpga>();
    EepromOnBus eeprom(*fpga, eeprom_image(1, text));

    auto config = read_eeprom_config(fpga);
    EXPECT_EQ(entries_of(*config), (Entries{{"a:b", "c"}}));
    EXPECT_EQ(eeprom.read_transactions, 1 + 1024); // header, then 65536 bytes
    EXPECT_EQ(eeprom.stops, 2);                    // only the last transaction of each read stops
}

// A text of `length` bytes holding one record whose bytes XOR to 0, so that
// a checksum byte left at 0 by a failed read would match it.
std::string text_with_zero_xor(std::size_t length) {
    std::string text = "[a:b:" + std::string(length - 8, 'p') + "?].";
    // The placeholder is zeroed first so that it adds nothing to the sum; storing the XOR of the
    // other bytes there makes the total 0. For length 64 this byte becomes '+' (0x2B). The length
    // must be at least 8.
    text[length - 3] = 0;
    text[length - 3] = static_cast<char>(xor_of(text));
    return text;
}

TEST(EepromConfig, FailedReadGivesEmptyConfigurationEvenWhenChecksumPasses) {
    // 64 text bytes: the checksum byte comes in a second read transaction.
    const std::string text = text_with_zero_xor(64);
    ASSERT_EQ(text.size(), 64u);
    ASSERT_EQ(xor_of(text), 0);
    ASSERT_NE(text[61], ']');
    const auto image = eeprom_image(1, text);
    ASSERT_EQ(image.back(), 0);

    struct Case {
        const char* name;
        int nak_read_transaction;
        bool status_fails_in_checksum_read;
        Entries expected;
    };
    // The value starts after "[a:b:" and has 57 bytes: 56 times 'p' and the balancing byte at
    // index 61.
    const Entries stored{{"a:b", text.substr(5, 57)}};
    for (const Case& c : std::vector<Case>{
             {"nothing fails", 0, false, stored},
             {"header read not acknowledged", 1, false, {}},
             {"checksum read not acknowledged", 3, false, {}},
             {"checksum read loses the FPGA", 0, true, {}},
         }) {
        SCOPED_TRACE(c.name);
        auto fpga = std::make_shared<FakeFpga>();
        EepromOnBus eeprom(*fpga, image);
        eeprom.nak_read_transaction = c.nak_read_transaction;
        if (c.status_fails_in_checksum_read) {
            // Keeps the EEPROM's hook, which the wrapper below calls first so that the bus goes on
            // answering.
            auto answer = fpga->on_write;
            // 0x2800 ends the header, the first 64 text bytes, then the checksum.
            fpga->on_write = [&fpga = *fpga, answer, seen = 0](uint32_t address, uint32_t word) mutable {
                answer(address, word);
                // The failure is armed during the write of the third 0x2800, before the status
                // read that would fetch the checksum. Header and text have been received intact by
                // then.
                if (word == 0x2800 && ++seen == 3) fpga.failing_reads.insert(kStatus);
            };
        }
        auto config = read_eeprom_config(fpga);
        EXPECT_EQ(entries_of(*config), c.expected);
    }
}

// A failed setup is swallowed and gives an empty configuration, unlike the refused address write
// in the next test. No command word may follow it.
TEST(EepromConfig, MasterThatCannotBeInitialisedGivesEmptyConfiguration) {
    auto fpga = std::make_shared<FakeFpga>();
    EepromOnBus eeprom(*fpga, eeprom_image(1, "[a:b:c]."));
    fpga->failing_writes.insert(56);

    auto config = read_eeprom_config(fpga);
    EXPECT_TRUE(entries_of(*config).empty());
    for (const auto& [address, value] : fpga->writes()) EXPECT_NE(address, kCommand) << value;
}

// An EEPROM that does not answer and an FPGA whose status cannot be read must stay
// distinguishable: -72 for the first, -71 for the second. Both errors leave read_eeprom_config as
// exceptions.
TEST(EepromConfig, RefusedAddressWriteRaisesTheI2cError) {
    {
        auto fpga = std::make_shared<FakeFpga>();
        EepromOnBus eeprom(*fpga, eeprom_image(1, "[a:b:c]."));
        eeprom.present = false;
        try {
            read_eeprom_config(fpga);
            ADD_FAILURE() << "no error raised";
        } catch (const error::TwiNak& e) {
            EXPECT_EQ(e.code(), -72);
            EXPECT_STREQ(e.what(), "I2C[32]: No ack received");
        }
    }
    {
        auto fpga = std::make_shared<FakeFpga>();
        EepromOnBus eeprom(*fpga, eeprom_image(1, "[a:b:c]."));
        fpga->failing_reads.insert(kStatus);
        try {
            read_eeprom_config(fpga);
            ADD_FAILURE() << "no error raised";
        } catch (const error::TwiFailure& e) {
            EXPECT_EQ(e.code(), -71);
            EXPECT_STREQ(e.what(), "I2C[31]: I2C failure");
        }
    }
}

} // namespace
