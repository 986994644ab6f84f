/*
 * Chooses the device's GPX access and sensor driver, and checks for an I2C master, by asking the
 * FPGA capabilities to call back a short-lived acceptor. The callback builds the object, logs or
 * throws, and the function then returns what the acceptor holds. For a sensor the configured type
 * picks the acceptor first, and the reported type then decides between driver and refusal.
 */
#include "device/DeviceKindObjects.h"

#include "core/Log1.h"
#include "core/errors.h"
#include "cam/ICMOS.h"
#include "device/gpx/CGPX.h"
#include "device/DeviceParams.h"
#include "device/fpga/CFPGA.h"
#include "device/gpx/Gpx32Reg.h"

namespace device {

namespace {

using Caps = vocabulary::iCapabilities;

// The configuration is held by reference, which is enough because the acceptor lives only for the
// one make_gpx() call. The visits copy fpga_, so the new object shares ownership of the FPGA.
class GpxByRegisterSize final : public Caps::iRegSizeAcceptor {
public:
    GpxByRegisterSize(std::shared_ptr<CFPGA> fpga, const IConfiguration& config)
        : fpga_(std::move(fpga)), config_(config) {}

    std::shared_ptr<iGpx> gpx;

    void visit(const Caps::RegSize16&) override { gpx = std::make_shared<CGPX>(fpga_, config_); }
    void visit(const Caps::RegSize32&) override { gpx = std::make_shared<Gpx32Reg>(fpga_, config_); }

private:
    std::shared_ptr<CFPGA> fpga_;
    const IConfiguration& config_;
};

// A missing master is worth a log line only if I2C was requested. A master that exists sets
// present even without a request.
class I2cPresence final : public Caps::iIICTypeAcceptor {
public:
    explicit I2cPresence(bool requested) : requested_(requested) {}

    bool present = false;

    void visit(const Caps::IICTypeNothing&) override {
        if (requested_) log_info("DLD[251]: Configuration requests i2c but no device found\n");
    }
    void visit(const Caps::IICType0&) override { present = true; }

private:
    bool requested_;
};

[[noreturn]] void refuse(const char* message) { throw error::NotSupported(message); }

// The refusals every configured sensor type shares; the matching sensor is
// left to the derived acceptor.
class SensorAcceptor : public Caps::iCMOSTypeAcceptor {
public:
    // In the initializer list the names in parentheses are the parameters, not the members of the
    // same name, so the move empties the parameter and fills the member.
    SensorAcceptor(std::shared_ptr<CFPGA> fpga, const IConfiguration& config,
                   const cam::iSensorDriverFactory& drivers)
        : fpga(std::move(fpga)), config(config), drivers(drivers) {}

    std::shared_ptr<cam::ICMOS> sensor;

    void visit(const Caps::CMOSTypeNothing&) override {
        refuse("DLD[4474]: Requested CMOS Type in inifile is not supported by hardware");
    }
    // Concerns the sensor the FPGA reports, not the configured one: a configured VITA1300 never
    // reaches an acceptor.
    void visit(const Caps::CMOSTypeVITA1300&) override {
        refuse("DLD[4478]: Requested CMOS Type in inifile is not supported by hardware");
    }

protected:
    std::shared_ptr<CFPGA> fpga;
    const IConfiguration& config;
    const cam::iSensorDriverFactory& drivers;
};

// The using declaration for visit keeps the inherited refusals visible, since the overloads
// declared here would otherwise hide them.
class Imx174Acceptor final : public SensorAcceptor {
public:
    using SensorAcceptor::SensorAcceptor;

    using SensorAcceptor::visit;
    void visit(const Caps::CMOSTypeSony_imx174&) override { sensor = drivers.make_imx174(fpga, config); }
    void visit(const Caps::CMOSTypeSony_imx426&) override {
        refuse("DLD[4486]: Requested CMOS Type in inifile is not supported by hardware");
    }
};

// IMX426 and IMX421 share the driver, which tells them apart itself.
class Imx426Acceptor final : public SensorAcceptor {
public:
    using SensorAcceptor::SensorAcceptor;

    using SensorAcceptor::visit;
    void visit(const Caps::CMOSTypeSony_imx174&) override {
        refuse("DLD[4482]: Requested CMOS Type in inifile is not supported by hardware");
    }
    void visit(const Caps::CMOSTypeSony_imx426&) override { sensor = drivers.make_imx426(fpga, config); }
};

} // namespace

std::shared_ptr<iGpx> make_gpx(const vocabulary::iCapabilities& capabilities, std::shared_ptr<CFPGA> fpga,
                               const IConfiguration& config) {
    GpxByRegisterSize acceptor(std::move(fpga), config);
    capabilities.accept_reg_size(acceptor);
    return acceptor.gpx;
}

bool check_i2c_type(const vocabulary::iCapabilities& capabilities, bool i2c_requested) {
    I2cPresence acceptor(i2c_requested);
    capabilities.accept_iic_type(acceptor);
    return acceptor.present;
}

std::shared_ptr<cam::ICMOS> make_sensor(int cmos_type, const vocabulary::iCapabilities& capabilities,
                                        std::shared_ptr<CFPGA> fpga, const IConfiguration& config,
                                        const cam::iSensorDriverFactory& drivers) {
    switch (cmos_type) {
    // The braces give the acceptor its own scope; without them the later case labels would jump
    // past its initialization, which does not compile.
    case kCmosTypeIMX174: {
        Imx174Acceptor acceptor(std::move(fpga), config, drivers);
        capabilities.accept_cmos_type(acceptor);
        return acceptor.sensor;
    }
    // Both codes are met by an FPGA reporting the IMX426 kind. On one that reports an IMX174,
    // either code ends in refusal 4482.
    case kCmosTypeIMX426:
    case kCmosTypeIMX421: {
        Imx426Acceptor acceptor(std::move(fpga), config, drivers);
        capabilities.accept_cmos_type(acceptor);
        return acceptor.sensor;
    }
    // The capabilities are not asked here, so these codes can't raise a mismatch, whatever the
    // FPGA carries. Callers must be ready for an empty pointer.
    default: return nullptr;
    }
}

} // namespace device
