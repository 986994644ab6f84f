/*
 * Supplies one shared, stateless factory whose methods build a sensor driver, move the caller's
 * FPGA pointer into it and return it as a shared ICMOS.
 */
#include "cam/SensorDriverFactory.h"

#include "core/errors.h"
#include "cam/CIMX174.h"
#include "cam/CIMX426.h"
#include "cam/ICMOS.h"

namespace cam {

namespace {

class LibrarySensorDrivers final : public iSensorDriverFactory {
public:
    std::shared_ptr<ICMOS> make_imx174(std::shared_ptr<iFpgaRegisters> fpga,
                                       const IConfiguration& config) const override {
        return std::make_shared<CIMX174>(std::move(fpga), config);
    }
    std::shared_ptr<ICMOS> make_imx426(std::shared_ptr<iFpgaRegisters> fpga,
                                       const IConfiguration& config) const override {
        return std::make_shared<CIMX426>(std::move(fpga), config);
    }
};

} // namespace

// The local static is built once, on the first call, even when several threads arrive together.
const iSensorDriverFactory& sensor_drivers() {
    static const LibrarySensorDrivers drivers;
    return drivers;
}

} // namespace cam
