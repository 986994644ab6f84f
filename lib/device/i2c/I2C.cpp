/*
 * Carries out I2C transfers through FPGA registers: each word written to the command register is
 * one bus step, and the status register then gives the acknowledge bit or the received byte.
 * read_transfer and write_transfer chain these steps through BusSteps, while their callers hold
 * the bus claim and choose how much is logged. CI2C::init loads the clock divider and switches the
 * control register on, which the transfers do not do themselves. The resistor calls check their
 * ranges first and then use write_checked, which turns result codes into exceptions.
 */
#include "device/i2c/I2C.h"

#include <algorithm>
#include <utility>

#include "core/Log1.h"
#include "core/errors.h"
#include "device/fpga/CFPGA.h"

namespace device {

namespace {

constexpr uint32_t kStatusRegister = 24;
constexpr uint32_t kDividerRegister = 56;
constexpr uint32_t kControlRegister = 57;
constexpr uint32_t kCommandRegister = 58;

constexpr uint32_t kControlOff = 0;
constexpr uint32_t kControlOn = 0xC0;

// Command words, one bus step each.
constexpr uint32_t kStartWithAddress = 0x9000; // + address byte (address << 1 | direction)
constexpr uint32_t kSendByte = 0x1000;         // | byte
constexpr uint32_t kReceiveMore = 0x2000;
constexpr uint32_t kReceiveLast = 0x2800;
constexpr uint32_t kStopCondition = 0x4000;

constexpr uint32_t kNoAcknowledge = 0x8000; // status bit 15

constexpr int kOk = 0;
constexpr int kBusFailure = error::TwiFailure::kCode; // -71
constexpr int kNoAck = error::TwiNak::kCode;          // -72

const char kNoAckText[] = "ERROR - No acknowledge received from I2C module.";
const char kFailureText[] = "ERROR - Unable to operate I2C module.";

// What a transfer reports on its way; the C interface forms stay quiet.
struct Reporting {
    bool failures;              // every failure and missing acknowledge
    bool failed_stop_after_nak; // a stop after a missing acknowledge that could not be sent
};
// The CI2C members report everything, twi_read only a stop that failed after a missing
// acknowledge, and twi_write nothing, so its callers have just the result code.
constexpr Reporting kReportAll{true, true};
constexpr Reporting kReportStopFailure{false, true};
constexpr Reporting kReportNothing{false, false};

// The bus steps of one transfer. The caller holds the bus lock.
class BusSteps {
public:
    BusSteps(CFPGA& fpga, Reporting reporting) : fpga_(fpga), reporting_(reporting) {}

    bool command(uint32_t word) { return fpga_.reg_set(kCommandRegister, word); }

    // A command and the status it leaves; the FPGA has finished the step by
    // the time the status read is answered.
    bool step(uint32_t word, uint32_t& status) {
        // Cleared first, so a refused command cannot leave the previous step's acknowledge bit or
        // byte behind.
        status = 0;
        return command(word) && fpga_.reg_get_impl(kStatusRegister, status);
    }

    // Stands for a refused FPGA register access, not for a silent device; no stop is sent on this
    // path.
    int failed() const {
        if (reporting_.failures) log_stream_report("I2C", kFailureText);
        return kBusFailure;
    }

    // A missing acknowledge always ends the transfer with a stop.
    int not_acknowledged() {
        if (reporting_.failures) log_stream_report("I2C", kNoAckText);
        // The stop goes out even if the caller asked for none. If it is refused as well, the
        // result changes from -72 to -71.
        if (!command(kStopCondition)) {
            if (reporting_.failures || reporting_.failed_stop_after_nak) log_stream_report("I2C", kFailureText);
            return kBusFailure;
        }
        return kNoAck;
    }

private:
    CFPGA& fpga_;
    Reporting reporting_;
};

int read_transfer(CFPGA& fpga, uint8_t address, uint8_t* buffer, std::size_t length, bool stop, Reporting reporting) {
    BusSteps bus(fpga, reporting);
    uint32_t status = 0;
    // The read address keeps all eight bits: 128 and above set bit 8.
    if (!bus.step(kStartWithAddress + ((2u * address) | 1u), status)) return bus.failed();
    // Only the address step is checked for an acknowledge, because during a read the master
    // acknowledges the data bytes, not the device.
    if (status & kNoAcknowledge) return bus.not_acknowledged();
    for (std::size_t i = 0; i < length; ++i) {
        // The final byte needs its own command word: a length of 3 sends 0x2000, 0x2000, 0x2800.
        // If a step fails, the bytes before it are already in the buffer.
        if (!bus.step(i + 1 == length ? kReceiveLast : kReceiveMore, status)) return bus.failed();
        buffer[i] = static_cast<uint8_t>(status & 0xFF);
    }
    // Without the stop the bus stays in use and the next transfer begins with a repeated start. A
    // caller relying on that has to hold claim_bus across both transfers, as read_eeprom_stream
    // does.
    if (stop && !bus.command(kStopCondition)) return bus.failed();
    return kOk;
}

int write_transfer(CFPGA& fpga, uint8_t address, const uint8_t* data, std::size_t length, bool stop,
                   Reporting reporting) {
    BusSteps bus(fpga, reporting);
    uint32_t status = 0;
    // Unlike the read, this drops the address's top bit and leaves the direction bit 0: address
    // 0x57 gives 0x9000 + 0xAE = 0x90AE, and 0xD7 gives the same word.
    if (!bus.step(kStartWithAddress + 2u * (address & 0x7Fu), status)) return bus.failed();
    if (status & kNoAcknowledge) return bus.not_acknowledged();
    for (std::size_t i = 0; i < length; ++i) {
        if (!bus.step(kSendByte | data[i], status)) return bus.failed();
        // Each data byte must be acknowledged too; a refusal in the middle ends the transfer
        // although the device has already taken the earlier bytes.
        if (status & kNoAcknowledge) return bus.not_acknowledged();
    }
    if (stop && !bus.command(kStopCondition)) return bus.failed();
    return kOk;
}

// A negative length counts as 0, so only the address step and a requested stop are sent; a bare
// cast would turn -1 into a huge count.
std::size_t byte_count(int length) { return static_cast<std::size_t>(std::max(length, 0)); }

// Range errors are logged and raised before the bus is touched.
template <typename Error>
[[noreturn]] void range_error(const char* logged, const char* raised) {
    // Two texts are passed because the logged one ends in a newline and carries a different number
    // from the raised one.
    log_error(logged);
    throw Error(raised);
}

bool is_ds3902_address(unsigned address) { return address < 128 && address != 81; }

} // namespace

// The lock is looked up through the member because the argument has been moved from by then. This
// requires fpga_ to be declared before bus_ in the class and the pointer to be non-null.
CI2C::CI2C(std::shared_ptr<CFPGA> fpga) : fpga_(std::move(fpga)), bus_(i2c_bus_lock(*fpga_)) {}

void CI2C::init(uint16_t divider) {
    // Held over all three writes so that no transfer runs with the module half set up.
    // read_eeprom_stream calls this with the bus already claimed, so claims must be able to nest.
    auto bus = claim_bus();
    try {
        // The divider is changed only while the control register is 0; if that write throws, the
        // module is left switched off.
        FpgaRegisterWindow{fpga_.get(), kControlRegister}.write(kControlOff);
        FpgaRegisterWindow{fpga_.get(), kDividerRegister}.write(divider);
        FpgaRegisterWindow{fpga_.get(), kControlRegister}.write(kControlOn);
    } catch (const Exception&) {
        log_info("ERROR - Unable to initialize I2C module");
        throw error::TwiFailure("I2C[22]: Unable to initialize I2C module");
    }
}

int CI2C::read(uint8_t address, uint8_t* buffer, int length, bool stop) {
    auto bus = claim_bus();
    return read_transfer(*fpga_, address, buffer, byte_count(length), stop, kReportAll);
}

int CI2C::write(uint8_t address, const uint8_t* data, int length, bool stop) {
    auto bus = claim_bus();
    return write_transfer(*fpga_, address, data, byte_count(length), stop, kReportAll);
}

int CI2C::write_checked(uint8_t address, const uint8_t* data, int length, bool stop) {
    // The failure has already been logged by write, so these cases only choose the exception. A
    // return from this method means success.
    switch (write(address, data, length, stop)) {
    case kOk: return 0;
    case kNoAck: throw error::TwiNak("I2C[32]: No ack received");
    case kBusFailure: throw error::TwiFailure("I2C[31]: I2C failure");
    default: throw error::Default("I2C[33]: Could not finish I2C operation");
    }
}

int CI2C::set_pot(unsigned address, unsigned value) {
    if (address < 40 || address > 47)
        range_error<error::PotNo>("I2C[218]: The Resistor Address must be in the range from 40 to 47\n",
                                  "I2C[219]: The Resistor Address must be in the range from 40 to 47");
    if (value > 255)
        range_error<error::PotNo>("I2C[222]: The Resistor Value must be in the range from 0 to 255\n",
                                  "I2C[223]: The Resistor Value must be in the range from 0 to 255");
    // The address is the 7-bit form without the direction bit: 40 goes out as 0x9000 + 80 =
    // 0x9050.
    const uint8_t bytes[] = {0xAA, static_cast<uint8_t>(value)};
    return write_checked(static_cast<uint8_t>(address), bytes, 2, true);
}

int CI2C::set_ds3902_resistor(unsigned address, unsigned resistor, unsigned value) {
    if (!is_ds3902_address(address))
        range_error<error::PotNo>("I2C[171]: The Resistor Address must be in the range from 0 to 127 excluding 81\n",
                                  "I2C[172]: The Resistor Address must be in the range from 0 to 127 excluding 81");
    if (resistor >= 2)
        range_error<error::PotNo>("I2C[175]: The Resistor number must be in the range from 0 to 1\n",
                                  "I2C[176]: The Resistor number must be in the range from 0 to 1");
    // A value out of range raises PotSet, whereas a bad address or resistor number raises PotNo.
    if (value > 255)
        range_error<error::PotSet>("I2C[179]: The Resistor Value must be in the range from 0 to 255\n",
                                   "I2C[180]: The Resistor Value must be in the range from 0 to 255");
    // Resistors 0 and 1 are selected by first bytes 2 and 3; first byte 1 is the control word of
    // set_ds3902_control.
    const uint8_t bytes[] = {static_cast<uint8_t>(resistor + 2), static_cast<uint8_t>(value)};
    return write_checked(static_cast<uint8_t>(address), bytes, 2, true);
}

int CI2C::set_ds3902_control(unsigned address, uint8_t first, uint8_t second) {
    if (!is_ds3902_address(address))
        range_error<error::PotNo>("I2C[191]: The Resistor Address must be in the range from 0 to 127 excluding 81\n",
                                  "I2C[192]: The Resistor Address must be in the range from 0 to 127 excluding 81");
    // For arguments of 0 or 1 the result is first + 2 * second: (1, 0) gives 1, (0, 1) gives 2 and
    // (1, 1) gives 3.
    uint8_t control = first != 0 ? 1 : 0;
    if (second != 0) control = static_cast<uint8_t>(first + 2);
    const uint8_t bytes[] = {1, control};
    return write_checked(static_cast<uint8_t>(address), bytes, 2, true);
}

int twi_read(CI2C& i2c, uint8_t address, void* buffer, std::size_t length, bool stop) {
    // The claim is the one the CI2C members use, so these calls and theirs cannot interleave on
    // the bus.
    auto bus = i2c.claim_bus();
    return read_transfer(i2c.fpga(), address, static_cast<uint8_t*>(buffer), length, stop, kReportStopFailure);
}

int twi_write(CI2C& i2c, uint8_t address, const void* data, std::size_t length, bool stop) {
    auto bus = i2c.claim_bus();
    return write_transfer(i2c.fpga(), address, static_cast<const uint8_t*>(data), length, stop, kReportNothing);
}

} // namespace device
