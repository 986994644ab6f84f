/*
 * Checks the I2C master driver by the exact register traffic it causes on a fake FPGA. A transfer
 * writes command words to register 58 and reads acknowledges and received bytes from register 24;
 * the tables list the expected accesses in order. Each table entry runs through the CI2C methods
 * and through the twi_ functions, which must behave alike. Further tests cover setup, the argument
 * checks of the resistor operations, and the locking that keeps transfers of different threads
 * apart on one FPGA.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "device/FakeFpga.h"
#include "device/i2c/I2C.h"

namespace {

using Access = FakeFpga::Access;

constexpr uint32_t kStatus = 24;
constexpr uint32_t kCommand = 58;

// A FakeFpga whose register accesses are serialised, as a real transport
// serialises them per device, and which can refuse single command words.
class BusFpga : public FakeFpga {
public:
    // Pairs of register address and value. Refusing one pair rather than a whole register lets a
    // test fail a chosen step, such as the stop, while other words to register 58 still pass.
    std::set<std::pair<uint32_t, uint32_t>> refused_words;

    bool reg_set_impl(uint32_t address, uint32_t value) override {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // A refused word returns before the fake sees it, so it shows up neither in the log nor in
        // on_write. Expected logs therefore end before the refused access.
        if (refused_words.count({address, value})) return false;
        return FakeFpga::reg_set_impl(address, value);
    }
    bool reg_get_impl(uint32_t address, uint32_t& value) override {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        return FakeFpga::reg_get_impl(address, value);
    }

private:
    // The lock is still held when on_write runs, so a hook that accesses a register itself would
    // lock again on the same thread; a plain mutex would not allow that.
    std::recursive_mutex mutex_; // on_write runs inside
};

Access cmd(uint32_t word) { return {'w', kCommand, word}; }
Access status(uint32_t value = 0) { return {'r', kStatus, value}; }

// Drops writes to other registers and all reads, for tests that care only about what goes onto the
// bus.
std::vector<uint32_t> command_words(const FakeFpga& fpga) {
    std::vector<uint32_t> words;
    for (const auto& [address, value] : fpga.writes())
        if (address == kCommand) words.push_back(value);
    return words;
}

// Only the given error type is caught. Any other exception leaves the function and fails the test,
// so a wrong type cannot pass as a wrong message.
template <typename Error>
void expect_error(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error raised, expected: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::kCode);
        EXPECT_STREQ(e.what(), message.c_str());
    }
}

// One transfer, run through the raising driver's form and through the quiet
// form of the C interface; both must take the same steps and give the same
// code.
struct TransferCase {
    const char* name;
    bool is_read;
    uint8_t address;
    std::vector<uint8_t> bytes; // written, or expected in the read buffer
    bool stop;
    std::vector<uint32_t> statuses; // register 24 answers in order (0 = ack afterwards)
    // Called after the status answers are loaded and before the transfer starts; may be empty.
    std::function<void(BusFpga&)> inject;
    int expected_result;
    // Reads and writes in order. Successful accesses only, so a failing one marks the end of the
    // list.
    std::vector<Access> expected_log;
};

// Driver calls the CI2C methods, which take an int length; CInterface calls the twi_ functions,
// which take the size of the buffer.
enum class Form { Driver, CInterface };

// fpga and shared name the same device: the reference is used to prepare it, the shared pointer is
// handed to the driver.
int run_transfer(const TransferCase& c, Form form, BusFpga& fpga, std::shared_ptr<device::CFPGA> shared,
                 std::vector<uint8_t>& buffer) {
    device::CI2C i2c(std::move(shared));
    fpga.read_sequences[kStatus] = c.statuses;
    if (c.inject) c.inject(fpga);
    const int length = static_cast<int>(c.bytes.size());
    if (c.is_read) {
        // The fill value makes a byte that was never stored stand out from a received 0.
        buffer.assign(c.bytes.size(), 0xEE);
        return form == Form::Driver ? i2c.read(c.address, buffer.data(), length, c.stop)
                                    : twi_read(i2c, c.address, buffer.data(), buffer.size(), c.stop);
    }
    return form == Form::Driver ? i2c.write(c.address, c.bytes.data(), length, c.stop)
                                : twi_write(i2c, c.address, c.bytes.data(), c.bytes.size(), c.stop);
}

void check_transfers(const std::vector<TransferCase>& cases) {
    for (const auto& c : cases) {
        for (Form form : {Form::Driver, Form::CInterface}) {
            SCOPED_TRACE(std::string(c.name) + (form == Form::Driver ? " (CI2C)" : " (twi)"));
            // A new device for each form, so that neither log nor leftover status answers carry
            // over from the first run.
            auto fpga = std::make_shared<BusFpga>();
            std::vector<uint8_t> buffer;
            EXPECT_EQ(run_transfer(c, form, *fpga, fpga, buffer), c.expected_result);
            EXPECT_EQ(fpga->log, c.expected_log);
            // After a failure the buffer contents are not specified by these tests, so they are
            // compared only on success.
            if (c.is_read && c.expected_result == 0) {
                EXPECT_EQ(buffer, c.bytes);
            }
        }
    }
}

// Address 0x50: start words 0x90A0 (write) and 0x90A1 (read).
TEST(I2cTransfer, ReadStepsReceiveEachByteAndEndWithTheLastByteWord) {
    // clang-format off
    check_transfers({
        {"length 0 without stop", true, 0x50, {}, false, {0}, nullptr, 0,
         {cmd(0x90A1), status()}},
        {"length 0 with stop", true, 0x50, {}, true, {0}, nullptr, 0,
         {cmd(0x90A1), status(), cmd(0x4000)}},
        {"length 1", true, 0x50, {0x5A}, true, {0, 0x5A}, nullptr, 0,
         {cmd(0x90A1), status(), cmd(0x2800), status(0x5A), cmd(0x4000)}},
        {"length 3 with stop", true, 0x50, {0x11, 0x22, 0x33}, true, {0, 0x11, 0x22, 0x33}, nullptr, 0,
         {cmd(0x90A1), status(), cmd(0x2000), status(0x11), cmd(0x2000), status(0x22), cmd(0x2800),
          status(0x33), cmd(0x4000)}},
        {"length 2 without stop", true, 0x50, {0x01, 0x02}, false, {0, 0x01, 0x02}, nullptr, 0,
         {cmd(0x90A1), status(), cmd(0x2000), status(0x01), cmd(0x2800), status(0x02)}},
        {"received byte is the low 8 bits, bit 15 is not looked at", true, 0x50, {0xAB}, true, {0, 0x80AB},
         nullptr, 0, {cmd(0x90A1), status(), cmd(0x2800), status(0x80AB), cmd(0x4000)}},
        {"read address 128 sets bit 8 of the start word", true, 0x80, {}, true, {0}, nullptr, 0,
         {cmd(0x9101), status(), cmd(0x4000)}},
        {"read address 0xFF", true, 0xFF, {}, false, {0}, nullptr, 0, {cmd(0x91FF), status()}},
    });
    // clang-format on
}

// A data byte travels as 0x1000 plus its value, so 0xAB is sent as 0x10AB, and the status is read
// after each one. Writing masks the address to seven bits: 0xD0 becomes 0x50 and gives 0x90A0.
// Reading does not, as the start word 0x9101 for address 0x80 shows in the test above.
TEST(I2cTransfer, WriteStepsSendEachByteAndCheckItsAcknowledge) {
    // clang-format off
    check_transfers({
        {"two bytes with stop", false, 0x50, {0x12, 0xAB}, true, {0, 0, 0}, nullptr, 0,
         {cmd(0x90A0), status(), cmd(0x1012), status(), cmd(0x10AB), status(), cmd(0x4000)}},
        {"without stop", false, 0x57, {0x00, 0x03}, false, {0, 0, 0}, nullptr, 0,
         {cmd(0x90AE), status(), cmd(0x1000), status(), cmd(0x1003), status()}},
        {"no data", false, 0x50, {}, true, {0}, nullptr, 0, {cmd(0x90A0), status(), cmd(0x4000)}},
        {"write address keeps its low 7 bits", false, 0xD0, {}, true, {0}, nullptr, 0,
         {cmd(0x90A0), status(), cmd(0x4000)}},
    });
    // clang-format on
}

// The stop is sent even where the caller asked for none, because the transfer ends here and the
// bus must be released. Bytes after the refused one are not sent: in the last case 0x03 never
// appears.
TEST(I2cTransfer, MissingAcknowledgeSendsStopAndGivesMinus72) {
    // clang-format off
    check_transfers({
        {"read address not acknowledged", true, 0x50, {0, 0}, false, {0x8000}, nullptr, -72,
         {cmd(0x90A1), status(0x8000), cmd(0x4000)}},
        {"write address not acknowledged", false, 0x50, {0x01, 0x02}, false, {0x8000}, nullptr, -72,
         {cmd(0x90A0), status(0x8000), cmd(0x4000)}},
        {"second data byte not acknowledged", false, 0x50, {0x01, 0x02, 0x03}, true, {0, 0, 0x8000}, nullptr,
         -72, {cmd(0x90A0), status(), cmd(0x1001), status(), cmd(0x1002), status(0x8000), cmd(0x4000)}},
    });
    // clang-format on
}

// When the register access itself fails, the transfer ends at once and no stop is attempted. This
// code also wins over a missing acknowledge: if the stop that follows one is refused, the result
// is -71 and not -72.
TEST(I2cTransfer, RefusedRegisterAccessGivesMinus71) {
    // Builds an injection that makes the FPGA reject one command word.
    auto refuse = [](uint32_t word) { return [word](BusFpga& f) { f.refused_words.insert({kCommand, word}); }; };
    // Arms the failure from inside the write of the given word. Status reads before that word
    // succeed, and the one that follows it is the first to fail.
    auto fail_status_reads_after = [](uint32_t word) {
        return [word](BusFpga& f) {
            f.on_write = [&f, word](uint32_t, uint32_t value) {
                if (value == word) f.failing_reads.insert(kStatus);
            };
        };
    };
    // clang-format off
    check_transfers({
        {"read start refused", true, 0x50, {0}, true, {}, refuse(0x90A1), -71, {}},
        {"write start refused", false, 0x50, {1}, true, {}, refuse(0x90A0), -71, {}},
        {"status unreadable after start", true, 0x50, {0}, true, {}, fail_status_reads_after(0x90A1), -71,
         {cmd(0x90A1)}},
        {"status unreadable after a received byte", true, 0x50, {0, 0}, true, {0}, fail_status_reads_after(0x2800),
         -71, {cmd(0x90A1), status(), cmd(0x2000), status(), cmd(0x2800)}},
        {"data byte refused", false, 0x50, {7, 8}, true, {0, 0}, refuse(0x1008), -71,
         {cmd(0x90A0), status(), cmd(0x1007), status()}},
        {"final stop refused", false, 0x50, {7}, true, {0, 0}, refuse(0x4000), -71,
         {cmd(0x90A0), status(), cmd(0x1007), status()}},
        {"stop after a missing acknowledge refused", true, 0x50, {0}, true, {0x8000}, refuse(0x4000), -71,
         {cmd(0x90A1), status(0x8000)}},
        {"stop after a missing acknowledge refused (write)", false, 0x50, {7}, true, {0x8000}, refuse(0x4000),
         -71, {cmd(0x90A0), status(0x8000)}},
    });
    // clang-format on
}

// The same codes as above, but raised: success still returns 0, -72 becomes TwiNak and -71
// TwiFailure.
TEST(I2cWriteChecked, TurnsCodesIntoErrors) {
    auto fpga = std::make_shared<BusFpga>();
    device::CI2C i2c(fpga);
    const uint8_t data[] = {1, 2};

    EXPECT_EQ(i2c.write_checked(0x50, data, 2, true), 0);

    // One answer is enough: the start already meets the missing acknowledge, so no data byte is
    // sent.
    fpga->read_sequences[kStatus] = {0x8000};
    expect_error<error::TwiNak>([&] { i2c.write_checked(0x50, data, 2, true); }, "I2C[32]: No ack received");

    // Failing reads stay in force from here on, so this check has to come last.
    fpga->failing_reads.insert(kStatus);
    expect_error<error::TwiFailure>([&] { i2c.write_checked(0x50, data, 2, true); }, "I2C[31]: I2C failure");
}

// The order matters to the check: register 57 is cleared before the divider goes into 56, and only
// then is 57 set to 0xC0.
TEST(I2cInit, StopsMasterSetsDividerAndEnablesIt) {
    auto fpga = std::make_shared<BusFpga>();
    device::CI2C(fpga).init(0x1234);
    EXPECT_EQ(fpga->writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{57, 0}, {56, 0x1234}, {57, 0xC0}}));
}

// The first refused write ends the setup, so the list of written pairs holds just the steps before
// it. The message does not tell which step failed.
TEST(I2cInit, AnyRefusedWriteIsTheSameTwiFailure) {
    struct Case {
        const char* name;
        std::pair<uint32_t, uint32_t> refused;
        std::vector<std::pair<uint32_t, uint32_t>> written;
    };
    // 95 is the divider used in the calls below, so the refused pair of the second case has to
    // name the same number.
    for (const Case& c : std::vector<Case>{
             {"stop", {57, 0}, {}},
             {"divider", {56, 95}, {{57, 0}}},
             {"enable", {57, 0xC0}, {{57, 0}, {56, 95}}},
         }) {
        SCOPED_TRACE(c.name);
        auto fpga = std::make_shared<BusFpga>();
        fpga->refused_words.insert(c.refused);
        expect_error<error::TwiFailure>([&] { device::CI2C(fpga).init(95); },
                                        "I2C[22]: Unable to initialize I2C module");
        EXPECT_EQ(fpga->writes(), c.written);
    }
}

// Resistor and potentiometer operations: range errors come before any bus
// access; valid arguments write two bytes to the device with a stop.
struct ResistorCase {
    const char* name;
    // Wrapped in a function so that operations with different argument lists fit into one table.
    std::function<int(device::CI2C&)> operation;
    int expected_code; // 0: success
    const char* message;
    std::vector<uint32_t> words; // command words on success
};

void check_resistor_cases(const std::vector<ResistorCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fpga = std::make_shared<BusFpga>();
        device::CI2C i2c(fpga);
        // Successful cases compare command words only; the status reads in between are left to the
        // transfer tests.
        if (c.expected_code == 0) {
            EXPECT_EQ(c.operation(i2c), 0);
            EXPECT_EQ(command_words(*fpga), c.words);
            continue;
        }
        try {
            c.operation(i2c);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            // Caught through the common base Exception, because the cases differ in code: -73 for
            // most range errors, -74 for one of them.
            EXPECT_EQ(e.code(), c.expected_code);
            EXPECT_STREQ(e.what(), c.message);
        }
        // An empty log proves that the arguments were checked before the first register access, so
        // a rejected call leaves the device as it was.
        EXPECT_TRUE(fpga->log.empty());
    }
}

// Both limits are inclusive, and the address is checked before the value. Address 40 is 0x28,
// which gives the start word 0x9050; the byte 0xAA and then the value follow.
TEST(I2cResistors, PotentiometerRanges) {
    const char* address_text = "I2C[219]: The Resistor Address must be in the range from 40 to 47";
    const char* value_text = "I2C[223]: The Resistor Value must be in the range from 0 to 255";
    // clang-format off
    check_resistor_cases({
        {"address 39", [](device::CI2C& i) { return i.set_pot(39, 10); }, -73, address_text, {}},
        {"address 48", [](device::CI2C& i) { return i.set_pot(48, 10); }, -73, address_text, {}},
        {"value 256", [](device::CI2C& i) { return i.set_pot(40, 256); }, -73, value_text, {}},
        {"both wrong: address first", [](device::CI2C& i) { return i.set_pot(200, 1000); }, -73, address_text, {}},
        {"address 40, value 255", [](device::CI2C& i) { return i.set_pot(40, 255); }, 0, "",
         {0x9050, 0x10AA, 0x10FF, 0x4000}},
        {"address 47, value 0", [](device::CI2C& i) { return i.set_pot(47, 0); }, 0, "", {0x905E, 0x10AA, 0x1000, 0x4000}},
    });
    // clang-format on
}

// The first data byte is 2 plus the resistor number, so resistor 1 is sent as 0x1003, and the
// second is the value: 200 is 0x10C8. Address 81 is refused although it lies inside the range. A
// bad value has the code -74, while a bad address or number has -73.
TEST(I2cResistors, Ds3902ResistorRanges) {
    const char* address_text = "I2C[172]: The Resistor Address must be in the range from 0 to 127 excluding 81";
    const char* number_text = "I2C[176]: The Resistor number must be in the range from 0 to 1";
    const char* value_text = "I2C[180]: The Resistor Value must be in the range from 0 to 255";
    // clang-format off
    check_resistor_cases({
        {"address 81", [](device::CI2C& i) { return i.set_ds3902_resistor(81, 0, 0); }, -73, address_text, {}},
        {"address 128", [](device::CI2C& i) { return i.set_ds3902_resistor(128, 0, 0); }, -73, address_text, {}},
        {"resistor 2", [](device::CI2C& i) { return i.set_ds3902_resistor(0x50, 2, 0); }, -73, number_text, {}},
        {"value 300", [](device::CI2C& i) { return i.set_ds3902_resistor(0x50, 1, 300); }, -74, value_text, {}},
        {"address checked before number and value", [](device::CI2C& i) { return i.set_ds3902_resistor(81, 5, 300); }, -73,
         address_text, {}},
        {"resistor 1, value 200", [](device::CI2C& i) { return i.set_ds3902_resistor(0x50, 1, 200); }, 0, "",
         {0x90A0, 0x1003, 0x10C8, 0x4000}},
        {"address 0, resistor 0", [](device::CI2C& i) { return i.set_ds3902_resistor(0, 0, 255); }, 0, "",
         {0x9000, 0x1002, 0x10FF, 0x4000}},
        {"address 127", [](device::CI2C& i) { return i.set_ds3902_resistor(127, 0, 1); }, 0, "",
         {0x90FE, 0x1002, 0x1001, 0x4000}},
    });
    // clang-format on
}

// Only the address is range-checked. The first data byte is 1 and the control byte follows. A
// non-zero second option adds 2 whatever its value: 5 and 1 give 7, 0 and 9 give 2, and 255 and 1
// give 257, which is cut to 1.
TEST(I2cResistors, Ds3902ControlByte) {
    const char* address_text = "I2C[192]: The Resistor Address must be in the range from 0 to 127 excluding 81";
    // clang-format off
    check_resistor_cases({
        {"address 81", [](device::CI2C& i) { return i.set_ds3902_control(81, 0, 0); }, -73, address_text, {}},
        {"address 128", [](device::CI2C& i) { return i.set_ds3902_control(128, 0, 0); }, -73, address_text, {}},
        {"both options 0", [](device::CI2C& i) { return i.set_ds3902_control(0x50, 0, 0); }, 0, "",
         {0x90A0, 0x1001, 0x1000, 0x4000}},
        {"first set", [](device::CI2C& i) { return i.set_ds3902_control(0x50, 5, 0); }, 0, "",
         {0x90A0, 0x1001, 0x1001, 0x4000}},
        {"second set: first + 2", [](device::CI2C& i) { return i.set_ds3902_control(0x50, 5, 1); }, 0, "",
         {0x90A0, 0x1001, 0x1007, 0x4000}},
        {"second set, first 0", [](device::CI2C& i) { return i.set_ds3902_control(0x50, 0, 9); }, 0, "",
         {0x90A0, 0x1001, 0x1002, 0x4000}},
        {"8-bit sum wraps", [](device::CI2C& i) { return i.set_ds3902_control(0x50, 255, 1); }, 0, "",
         {0x90A0, 0x1001, 0x1001, 0x4000}},
    });
    // clang-format on
}

TEST(I2cResistors, BusFailuresPassAsErrors) {
    auto fpga = std::make_shared<BusFpga>();
    device::CI2C i2c(fpga);
    // The start is acknowledged and the first data byte is not, so the error comes from the middle
    // of the transfer.
    fpga->read_sequences[kStatus] = {0, 0x8000};
    expect_error<error::TwiNak>([&] { i2c.set_pot(40, 1); }, "I2C[32]: No ack received");
    // 0x90A0 is the write start for address 0x50, so this call fails at its very first access.
    fpga->refused_words.insert({kCommand, 0x90A0});
    expect_error<error::TwiFailure>([&] { i2c.set_ds3902_resistor(0x50, 0, 1); }, "I2C[31]: I2C failure");
}

// Watches the command words of a shared bus and counts every step that a
// thread takes while another thread's transfer is open (from its start
// condition to its stop).
class InterleavingDetector {
public:
    explicit InterleavingDetector(FakeFpga& fpga) {
        // The hook keeps a pointer to the detector, which must therefore live until the threads
        // have finished. It replaces an on_write that was set earlier.
        fpga.on_write = [this](uint32_t address, uint32_t word) {
            if (address == kCommand) step(word);
        };
    }
    int interleaved() const { return interleaved_; }

private:
    void step(uint32_t word) { // runs under the fake's lock
        const auto me = std::this_thread::get_id();
        const bool start = (word & 0xF000) == 0x9000;
        // A foreign step while a transfer is open is the case the lock must prevent. The next line
        // catches a different one: a data or stop word that no start came before.
        if (owner_ && *owner_ != me) ++interleaved_;
        if (!owner_ && !start) ++interleaved_;
        // A repeated start by the same thread keeps the transfer open under the same owner, so a
        // write without stop followed by a read counts as one unit.
        if (start) owner_ = me;
        if (word == 0x4000) owner_.reset();
    }

    // Empty while no transfer is open. It needs no lock of its own, because step() is reached only
    // through register writes, which BusFpga serialises.
    std::optional<std::thread::id> owner_;
    int interleaved_ = 0;
};

// Runs both bodies the given number of times on two threads and returns when both are done, so
// results may be read afterwards without locking.
template <typename First, typename Second>
void run_together(int rounds, First first, Second second) {
    // Both threads wait for this flag, so the first one cannot finish its rounds before the second
    // has even started.
    std::atomic<bool> go{false};
    auto loop = [&](auto body) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) body();
    };
    std::thread a([&] { loop(first); });
    std::thread b([&] { loop(second); });
    go = true;
    a.join();
    b.join();
}

TEST(I2cBusLock, TransfersOfDifferentCallersDoNotInterleave) {
    auto fpga = std::make_shared<BusFpga>();
    InterleavingDetector detector(*fpga);
    // Two separate masters over one FPGA: the device's and, e.g., the EEPROM
    // reader's or a copy handed to the outside library.
    device::CI2C device_i2c(fpga);
    // Two driver objects on one FPGA: exclusion inside a single object would not be enough, since
    // each thread uses its own.
    device::CI2C other_i2c(fpga);
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    int failures = 0; // only touched by the first thread
    std::atomic<int> other_failures{0};

    // One thread uses the methods and the other the C functions, so both entry points have to take
    // the same lock. The status register is not set up and answers 0, which counts as an
    // acknowledge.
    run_together(
        2000,
        [&] {
            uint8_t buffer[8];
            failures += device_i2c.read(0x50, buffer, 8, true) != 0;
            failures += device_i2c.write(0x51, data, 8, true) != 0;
        },
        [&] {
            uint8_t buffer[8];
            other_failures += twi_write(other_i2c, 0x52, data, 8, true) != 0;
            other_failures += twi_read(other_i2c, 0x53, buffer, 8, true) != 0;
        });

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(other_failures, 0);
    // Zero means that each transfer ran from start to stop without a step of the other thread
    // between.
    EXPECT_EQ(detector.interleaved(), 0);
}

// The lock of a single transfer ends with that transfer. Here the write leaves the bus without a
// stop, and another thread could get in before the read starts; the claim covers both. The calls
// inside it run on the claiming thread and must not block on it.
TEST(I2cBusLock, ClaimedBusKeepsACombinedTransferTogether) {
    auto fpga = std::make_shared<BusFpga>();
    InterleavingDetector detector(*fpga);
    device::CI2C reader(fpga);
    device::CI2C writer(fpga);
    const uint8_t memory_address[] = {0x00, 0x10};
    const uint8_t data[] = {9, 9, 9};

    run_together(
        2000,
        [&] {
            // Address written without stop, then read with a repeated start.
            auto bus = reader.claim_bus();
            uint8_t buffer[4];
            // Sends no stop, so the detector still sees this thread as owner. A start by the
            // writer at this point would be counted.
            reader.write_checked(0x57, memory_address, 2, false);
            reader.read(0x57, buffer, 4, true);
        },
        [&] { writer.write_checked(0x50, data, 3, true); });

    EXPECT_EQ(detector.interleaved(), 0);
}

} // namespace
