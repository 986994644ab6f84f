#pragma once

#include <memory>

#include "cam/SensorDriverFactory.h"
#include "device/fpga/FpgaCapabilities.h"
#include "cam/ICMOS.h"

class IConfiguration;

namespace device {

class CFPGA;
class iGpx;

// The objects a real device gets by what its FPGA reports.

// GPX access for the FPGA's register size: CGPX for 16-bit registers,
// Gpx32Reg for 32-bit ones. Their construction errors pass unchanged.
std::shared_ptr<iGpx> make_gpx(const vocabulary::iCapabilities& capabilities, std::shared_ptr<CFPGA> fpga,
                               const IConfiguration& config);

// I2C check: when the configuration asks for I2C (I2C:I2C) and the FPGA has
// no I2C master, writes the INFO line "DLD[251]: Configuration requests i2c
// but no device found\n". Nothing fails. True when the FPGA has a master.
bool check_i2c_type(const vocabulary::iCapabilities& capabilities, bool i2c_requested);

// The sensor driver for the configured sensor type (kCmosType* code) when the
// FPGA carries that sensor: IMX174 gets the IMX174 driver, IMX426 and IMX421
// the IMX426 driver. NONE, VITA1300 (which no driver supports) and unknown
// codes give no driver and no check. A sensor the FPGA does not report raises
// error::NotSupported (-9001) "DLD[<line>]: Requested CMOS Type in inifile is
// not supported by hardware", the line telling what the FPGA has: 4474 no
// sensor, 4478 VITA1300, 4482 IMX174, 4486 IMX426.
std::shared_ptr<cam::ICMOS> make_sensor(int cmos_type, const vocabulary::iCapabilities& capabilities,
                                        std::shared_ptr<CFPGA> fpga, const IConfiguration& config,
                                        const cam::iSensorDriverFactory& drivers = cam::sensor_drivers());

} // namespace device
