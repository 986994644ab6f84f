#pragma once

#include <memory>

class IConfiguration;

namespace cam {

class ICMOS;
class iFpgaRegisters;

// Creates the sensor driver of a camera-type detector once the device object
// has matched the configured sensor type against the one the FPGA reports.
// Errors of the sensor start-up pass to the caller.
class iSensorDriverFactory {
public:
    virtual ~iSensorDriverFactory() = default;
    virtual std::shared_ptr<ICMOS> make_imx174(std::shared_ptr<iFpgaRegisters> fpga,
                                               const IConfiguration& config) const = 0;
    // Drives the IMX426 and its variant IMX421 (told apart by CMOS:CmosType).
    virtual std::shared_ptr<ICMOS> make_imx426(std::shared_ptr<iFpgaRegisters> fpga,
                                               const IConfiguration& config) const = 0;
};

// The library's own drivers.
const iSensorDriverFactory& sensor_drivers();

} // namespace cam
