/*
 * Brings up the hardware of a device in three stages that must run in order. The constructor opens
 * a simulated or real FPGA, builds the capabilities, GPX and sensor objects on it, then defines
 * the stream formats and checks them. After that set_up_buses programs I2C, GPX timing and the
 * simulated start registers, and bring_up_gpx configures the chips and the device kind. The stages
 * share the caller's records, which they both read and complete. A failed check raises a library
 * error, while refused register or flag writes are only reported.
 */
#include "device/DeviceHardware.h"

#include <cstdio>
#include <string>
#include <utility>

#include "cam/CameraKeys.h"
#include "cam/ICMOS.h"
#include "cam/NoCmos.h"
#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "core/ConsoleText.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "core/mt.h"
#include "device/DetectorConfigReaders.h"
#include "device/DeviceKeys.h"
#include "device/DeviceKindObjects.h"
#include "device/ReadConfiguration.h"
#include "device/SensorProgramming.h"
#include "device/StreamFormat.h"
#include "device/fpga/FpgaCapabilities.h"
#include "device/fpga/FpgaFactory.h"
#include "device/gpx/GpxBringUp.h"
#include "device/gpx/GpxReport.h"
#include "device/gpx/iGpx.h"
#include "device/i2c/EepromConfiguration.h"
#include "device/i2c/I2C.h"
#include "device/plinth/IICAdapterForExternal.h"
#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"
#include "vocabulary/words/SharedKeys.h"

namespace device {

namespace {

// The six simulated start values occupy consecutive registers from here, 50 to 55.
constexpr uint32_t kSimStartFirstRegister = 50;

// TDC flags word bit that selects the 16-bit Counter1 protocol.
constexpr uint16_t kCounter1ProtocolFlag = 0x10;

// Indexed by the offset from the first start register, so the order must match the value list in
// write_sim_start_params.
constexpr const char* kSimStartErrors[6] = {
    "ERROR - Unable to set simulated StartCount.",  "ERROR - Unable to set simulated StartPeriod.",
    "ERROR - Unable to set simulated StartDelay.",  "ERROR - Unable to set simulated TrainCount.",
    "ERROR - Unable to set simulated TrainPeriod.", "ERROR - Unable to set simulated StartMask.",
};

// The processing reads 64-bit words only from a 64-bit input format; every
// other format is read as 32-bit words.
unsigned stream_word_bits(const zk_tdc_format& input) { return input.total_bits == 64 ? 64 : 32; }

// A word file of the other width would be replayed as halves of words, or
// pairs of words as one: refused before anything reads it.
void check_sim_word_width(const CFPGA& fpga, const std::string& path, const zk_tdc_format& input) {
    // The cast gives null for a real FPGA, which has no word file to compare, so the check ends
    // there.
    const auto* sim = dynamic_cast<const CGPX_Dummy::FpgaDummy*>(&fpga);
    if (sim == nullptr) return;
    const unsigned file_bits = sim->is_64_bit() ? 64 : 32;
    const unsigned stream_bits = stream_word_bits(input);
    if (file_bits == stream_bits) return;
    throw error::NoSimFile("GPX_Dummy: FpgaDummy: " + path + " holds " + std::to_string(file_bits) +
                           "-bit words, the configuration asks for " + std::to_string(stream_bits) + "-bit words");
}

} // namespace

std::shared_ptr<CFPGA> DeviceHardware::open_module_fpga(unsigned class_number, const std::string& serial,
                                                        const std::string& init) {
    return std::shared_ptr<CFPGA>(fpga_factory(class_number, serial.c_str(), init.c_str()));
}

DeviceHardware::DeviceHardware(const Records& records, int device_index, bool eeprom_configuration,
                               const FpgaOpener& open_fpga, EventSink events)
    : records_(records) {
    // Both branches must leave fpga_ and capabilities_ set, because the format definition and the
    // checks after them dereference both.
    if (records_.settings.simulation) {
        open_simulated_device(device_index);
    } else {
        open_real_fpga(eeprom_configuration, open_fpga);
        set_up_real_device(events);
    }

    // Comes before the width and stream checks because they judge the input format held in the TDC
    // record.
    define_format(*capabilities_, records_.tdc, records_.dev, records_.dld, records_.settings.debug_level);
    if (records_.settings.simulation)
        check_sim_word_width(*fpga_, records_.settings.fpga_init_text, records_.tdc.input_format);
    check_i2c_type(*capabilities_, records_.settings.i2c.present);
    check_stream_support();
}

// Defined here, where the types that the header only forward-declares are complete; the unique_ptr
// members need that to delete their objects.
DeviceHardware::~DeviceHardware() = default;

void DeviceHardware::follow_starts(vocabulary::StartLedger& ledger) {
    if (auto* sim = dynamic_cast<CGPX_Dummy::FpgaDummy*>(fpga_.get())) sim->follow(ledger);
}

DeviceHardware::EventRegistration::EventRegistration(std::shared_ptr<CFPGA> fpga, EventSink events)
    : fpga_(std::move(fpga)) {
    // A module without events only loses the acquisition-end reports.
    fpga_->set_callback(events.context, events.callback, 0);
}

DeviceHardware::EventRegistration::~EventRegistration() {
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
        fpga_->set_callback(nullptr, nullptr, 0);
    } catch (...) {
        // The FPGA goes with the device anyway; nothing is left to tell.
    }
}

void DeviceHardware::open_real_fpga(bool eeprom_configuration, const FpgaOpener& open_fpga) {
    const DeviceSettings& settings = records_.settings;
    fpga_ = open_fpga(static_cast<unsigned>(settings.dev_class), settings.device_serial, settings.fpga_init_text);
    // Tests the pointer first, so an opener that returns null ends in the same error as an FPGA
    // that is not ready.
    if (!fpga_ || !fpga_->ready()) throw error::FpgaInit("DLD[184]: Could not initialize CFPGA object");

    // The EEPROM is read through the FPGA just opened, and its records are in the configuration
    // before the capabilities, GPX chips and sensor are made from it.
    if (eeprom_configuration) {
        IConfiguration& config = records_.config;
        std::shared_ptr<IConfiguration> eeprom = read_eeprom_config(fpga_);
        if (settings.debug_level > 0) {
            config.merge(*eeprom);
        } else {
            // The EEPROM's records win over the configuration's own.
            eeprom->merge(config);
            config.assign_values(*eeprom);
        }
    }
}

void DeviceHardware::open_simulated_device(int device_index) {
    const DeviceSettings& settings = records_.settings;
    IConfiguration& config = records_.config;
    if (settings.debug_level != 0) print_text(stdout, "Simulation File: %s\n", settings.fpga_init_text.c_str());
    auto gpx = std::make_shared<CGPX_Dummy>(device_index, settings.device_serial);
    // The init text serves as the word file's path here. The simulated FPGA and gpx_ share one
    // dummy GPX object.
    fpga_ = std::make_shared<CGPX_Dummy::FpgaDummy>(gpx, settings.fpga_init_text);
    fpga_->fpga_reset();
    gpx_ = gpx;
    capabilities_ = std::make_unique<Fpga_::Capabilities>(config, *fpga_);
    // A simulated device gets a NoCmos object rather than a null pointer, so sensor() is not null
    // for it.
    cmos_ = std::make_shared<cam::NoCmos>(config);
    cmos_->SetBlobFinder(config.get_int(cam::keys::kBlobDifMinTop, 0),
                         config.get_int(cam::keys::kBlobDifMinBottom, 0));
}

void DeviceHardware::set_up_real_device(EventSink events) {
    IConfiguration& config = records_.config;
    DevParams& dev = records_.dev;
    fpga_->fpga_reset();
    capabilities_ = std::make_unique<Fpga_::Capabilities>(config, *fpga_);
    gpx_ = make_gpx(*capabilities_, fpga_, config);
    dev.cam_reg2_bit18 = capabilities_->reg2_bit18();
    dev.cam_reg2_bit16 = capabilities_->reg2_bit16();
    dev.cam_reg2_bit17 = capabilities_->reg2_bit17();
    dev.cam_reg2_bit19 = capabilities_->reg2_bit19();
    // Should sensor programming below raise, the constructor unwinds its members and this
    // registration, declared last, goes first and clears the callback.
    events_.emplace(fpga_, events);

    // The sensor pointer may be null, in which case nothing is programmed and the bring-up goes
    // on.
    cmos_ = make_sensor(dev.cmos_type, *capabilities_, fpga_, config);
    if (cmos_) program_sensor(*cmos_, config);
}

void DeviceHardware::check_stream_support() const {
    const zk_tdc_format& input = records_.tdc.input_format;
    // A nonzero time data length marks a TDC stream, for which only the 32-bit width is checked;
    // without it the data is a DLD stream and both 32 and 64 bits need the matching capability.
    const bool time_data = input.time_data_length != 0;
    if (time_data) {
        if (input.total_bits == 32 && !capabilities_->tdc_stream_32())
            throw error::NotSupported("DLD[263]: 32 bit tdc stream is not supported");
        return;
    }
    if (input.total_bits == 32 && !capabilities_->dld_stream_32())
        throw error::NotSupported("DLD[273]: 32 bit dld stream is not supported");
    if (input.total_bits == 64 && !capabilities_->dld_stream_64())
        throw error::NotSupported("DLD[277]: 64 bit dld stream is not supported");
}

void DeviceHardware::set_up_buses() {
    if (!records_.settings.simulation) {
        set_up_i2c();
        // A refusal is reported by the writer; the chips keep their timing.
        set_gpx_timing(*fpga_, records_.tdc.rw_timing);
    }
    // Runs for simulated and real devices alike. The result is not used: a refused register is
    // reported by the callee and does not stop the bring-up.
    write_sim_start_params(records_.tdc.sim_start);
}

void DeviceHardware::set_up_i2c() {
    const I2cSettings& i2c = records_.settings.i2c;
    if (!i2c.present) return;
    i2c_ = std::make_shared<CI2C>(fpga_);
    // The adapter is built over the same I2C master, which therefore has to exist first.
    iic_adapter_ = std::make_unique<IICAdapterForExternal>(i2c_);
    i2c_->init(i2c.clock_divider);

    if (i2c.divider_module_present) {
        const int factor = i2c.divider_factor;
        // The factor is checked before the module is written, so a value such as 5 raises with the
        // divider untouched. An accepted factor goes out as the last of the three bytes, 8 as
        // 0x08.
        if (factor != 2 && factor != 4 && factor != 8 && factor != 16) {
            log1().log_ee("The Device Value %u is not supported\n", static_cast<unsigned>(factor));
            log_stream_report("I2C", "ERROR - The Divider Value is not supported.");
            throw error::PotSet("DLD[2773]: Device Value is not supported");
        }
        const uint8_t bytes[] = {0x64, 0x74, static_cast<uint8_t>(factor)};
        i2c_->write_checked(static_cast<uint8_t>(i2c.divider_module_address), bytes, 3, true);
    }

    const int rule = records_.tdc.start_stop_rule;
    if (i2c.start_stop_rule_module_present) {
        static constexpr int kRuleValues[] = {160, 200, 230};
        // Rule 1 sets the potentiometer to 200. A rule outside 0 to 2 leaves it alone and also
        // keeps the table index in range.
        if (rule >= 0 && rule <= 2)
            i2c_->set_pot(static_cast<unsigned>(i2c.start_stop_rule_module_address),
                          static_cast<unsigned>(kRuleValues[rule]));
    }

    // Only potentiometers are written now; the measurement start may write
    // the other resistors.
    for (const ResistorEntry& entry : i2c.resistors) {
        // A missing Value0 key was read as -1, so the sign test skips entries with nothing
        // configured.
        if (entry.kind == 1 && entry.value0 >= 0)
            i2c_->set_pot(static_cast<unsigned>(entry.address), static_cast<unsigned>(entry.value0));
    }
}

void DeviceHardware::bring_up_gpx(iDLD& device) {
    TdcParams& tdc = records_.tdc;
    DevParams& dev = records_.dev;
    IConfiguration& config = records_.config;
    gpx_->set_mode(0, tdc.input_format.total_bits, tdc.time_tag);
    if (tdc.ext_gpx_start && tdc.start_divider != 0) {
        // The divider is written only for an external GPX start with a nonzero divider; a real
        // device then waits five seconds before the bring-up goes on, a simulated one does not.
        gpx_->set_start_divider(static_cast<uint32_t>(tdc.start_divider));
        if (!records_.settings.simulation) sleep_ms(5000);
    }
    // Stored in the TDC record before init_gpx and init_device_kind, which receive that record
    // through the context.
    tdc.time_base = gpx_time_base(tdc.hs_div, tdc.ref_clk_div, tdc.gpx_mode);

    GpxBringUpContext bring_up{tdc, records_.dld, dev, records_.settings, *gpx_, *fpga_, device, config, &sleep_ms};
    init_gpx(bring_up);
    init_device_kind(bring_up);

    if (dev.device_type == vocabulary::kDevTypeCounter1) {
        dev.counter1_protocol = config.get_int(vocabulary::shared_keys::kCounter1Protocol, 0);
        if (dev.counter1_protocol != 0) {
            // Only the protocol bit changes: flags 0x03 become 0x13 here, and 0x13 goes back to
            // 0x03 in the other branch.
            tdc.tdc_flags = static_cast<uint16_t>(tdc.tdc_flags | kCounter1ProtocolFlag);
        } else {
            tdc.tdc_flags = static_cast<uint16_t>(tdc.tdc_flags & ~kCounter1ProtocolFlag);
        }
        if (!gpx_->write_flags(tdc.tdc_flags)) report_gpx("ERROR - Unable to write Counter1 flags.");
    }
}

bool DeviceHardware::write_sim_start_params(const SimStartParams& p) {
    const int values[6] = {p.start_count, p.start_period, p.start_delay, p.train_count, p.train_period, p.start_mask};
    for (uint32_t i = 0; i < 6; ++i) {
        // Stops at the first refusal without undoing earlier writes. If register 52 refuses, the
        // StartDelay error is reported, 50 and 51 keep their new values and 53 to 55 are not
        // written.
        if (!fpga_->reg_set(kSimStartFirstRegister + i, static_cast<uint32_t>(values[i]))) {
            report_gpx(kSimStartErrors[i]);
            return false;
        }
    }
    return true;
}

void DeviceHardware::read_sim_start_params(int* const outputs[6]) {
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t value = 0;
        // The register is read even when its output is null; only the store is skipped.
        fpga_->reg_get_checked(value, kSimStartFirstRegister + i);
        if (outputs[i]) *outputs[i] = static_cast<int>(value);
    }
}

int DeviceHardware::status_info() const { return fpga_ ? fpga_->status_info() : 0; }

} // namespace device
