#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/DeviceParams.h"
#include "device/fpga/CFPGA.h"

namespace vocabulary {
class StartLedger;
} // namespace vocabulary
class IConfiguration;
namespace cam {
class ICMOS;
}

namespace device {

class CI2C;
class IICAdapterForExternal;
class iDLD;
class iGpx;

namespace Fpga_ {
class Capabilities;
}

// The hardware of one open device: its FPGA (the real one or the simulated
// device), what the firmware can do, the GPX chips, the camera sensor and the
// I2C master with the outside library's adapter over it. The constructor
// brings it up and raises the library error that stopped it; the members go
// in the reverse order of their declaration, which is the order the device
// has always released them in.
class DeviceHardware {
public:
    // Opens the FPGA of a real device: (class number, device serial, FPGA
    // init text). Raises the transport binding's errors.
    using FpgaOpener = std::function<std::shared_ptr<CFPGA>(unsigned class_number, const std::string& serial,
                                                            const std::string& init)>;
    // Opens the FPGA through the transport module binding.
    static std::shared_ptr<CFPGA> open_module_fpga(unsigned class_number, const std::string& serial,
                                                   const std::string& init);

    // The device's records the bring-up reads and completes; they outlive
    // the hardware.
    struct Records {
        IConfiguration& config;
        TdcParams& tdc;
        DldParams& dld;
        DevParams& dev;
        const DeviceSettings& settings;
    };
    // Where a real device's FPGA reports its events.
    struct EventSink {
        void* context;
        FpgaCbf callback;
    };

    // Opens the simulated device or the real FPGA (merging the EEPROM's
    // configuration records into the configuration when
    // `eeprom_configuration`), reads the capabilities, makes the GPX chips
    // and the camera sensor, defines the stream formats and checks that the
    // firmware streams them. A simulated device's word file of another word
    // width than the input format's is refused (error::NoSimFile).
    DeviceHardware(const Records& records, int device_index, bool eeprom_configuration, const FpgaOpener& open_fpga,
                   EventSink events);
    ~DeviceHardware();
    DeviceHardware(const DeviceHardware&) = delete;
    DeviceHardware& operator=(const DeviceHardware&) = delete;

    // A simulated device replays each start from where the ledger says the
    // last one ended; a real device needs nothing of it.
    void follow_starts(vocabulary::StartLedger& ledger);

    // Next step of the bring-up: the I2C master with its modules and the GPX
    // timing of a real device, then the simulated start generator.
    void set_up_buses();
    // Last step, once the FPGA reader runs: GPX mode and start divider, time
    // base, the chips and the device kind (which write through `device` as a
    // client would), and the Counter1 protocol flag.
    void bring_up_gpx(iDLD& device);

    // The six simulated start values, written in order until one is refused
    // (reported); false then.
    bool write_sim_start_params(const SimStartParams& params);
    // The six simulated start values as the FPGA holds them; a null output
    // is skipped.
    void read_sim_start_params(int* const outputs[6]);

    CFPGA& fpga() const { return *fpga_; }
    const std::shared_ptr<CFPGA>& shared_fpga() const { return fpga_; }
    iGpx& gpx() const { return *gpx_; }
    const Fpga_::Capabilities& capabilities() const { return *capabilities_; }
    // Null without a camera sensor.
    cam::ICMOS* sensor() const { return cmos_.get(); }
    // Null without an I2C master.
    CI2C* i2c() const { return i2c_.get(); }
    IICAdapterForExternal* i2c_adapter() const { return iic_adapter_.get(); }
    // The FPGA's status value.
    int status_info() const;

private:
    void open_real_fpga(bool eeprom_configuration, const FpgaOpener& open_fpga);
    void open_simulated_device(int device_index);
    void set_up_real_device(EventSink events);
    void check_stream_support() const;
    void set_up_i2c();

    // The device's event callback, registered with a real device's FPGA
    // while the hardware is up and dropped again before anything of it goes,
    // so that no event reaches a device that is gone.
    class EventRegistration {
    public:
        EventRegistration(std::shared_ptr<CFPGA> fpga, EventSink events);
        ~EventRegistration();
        EventRegistration(const EventRegistration&) = delete;
        EventRegistration& operator=(const EventRegistration&) = delete;

    private:
        std::shared_ptr<CFPGA> fpga_;
    };

    Records records_;

    // Released from the bottom up.
    std::shared_ptr<CI2C> i2c_;
    std::shared_ptr<iGpx> gpx_;
    std::shared_ptr<cam::ICMOS> cmos_;
    std::unique_ptr<Fpga_::Capabilities> capabilities_;
    std::shared_ptr<CFPGA> fpga_;
    std::unique_ptr<IICAdapterForExternal> iic_adapter_;
    std::optional<EventRegistration> events_;
};

} // namespace device
