#pragma once

#include <cstdint>
#include <string>

#include "device/iCmosBlobConfig.h"

namespace cam {
class ICMOS;
}

namespace device {

// The camera calls of a device, handed on to its sensor: the smoother, blob
// and exposure settings of the camera exports, the blob name, and the
// sensor's part of a measurement start. The sensor belongs to the device's
// hardware, which outlives this object; without one the settings raise
// error::NotSupported and the blob name error::Parameter.
class CameraFacade final : public iCmosBlobConfig {
public:
    explicit CameraFacade(cam::ICMOS* sensor) : sensor_(sensor) {}

    void set_cmos_params(const zk_CmosSmootherParameters& params) override;
    void set_blob_params(const zk_BlobParameters& params) override;
    void set_exposure(unsigned exposure, unsigned frames) override;

    // error::Parameter "DLD[4571]: No CMOS" / "DLD[4579]: No CMOS" without a
    // sensor.
    void set_blob(const std::string& name);
    std::string get_blob() const;

    // At a measurement start: the measurement time the sensor corrects
    // `milliseconds` to, after which the sensor applies its parameters;
    // unchanged without a sensor.
    uint32_t prepare_measurement(uint32_t milliseconds);

private:
    cam::ICMOS* sensor_;
};

} // namespace device
