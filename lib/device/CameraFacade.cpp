/*
 * Passes camera settings on to the sensor: smoother, blob and exposure calls go to free apply
 * functions, which are handed the pointer even when it is null, while the blob name and
 * measurement calls test it here.
 */
#include "device/CameraFacade.h"

#include "cam/ICMOS.h"
#include "core/errors.h"
#include "device/SensorProgramming.h"

namespace device {

void CameraFacade::set_cmos_params(const zk_CmosSmootherParameters& params) { apply_cmos_params(sensor_, params); }

void CameraFacade::set_blob_params(const zk_BlobParameters& params) { apply_blob_params(sensor_, params); }

void CameraFacade::set_exposure(unsigned exposure, unsigned frames) { apply_exposure(sensor_, exposure, frames); }

void CameraFacade::set_blob(const std::string& name) {
    if (!sensor_) throw error::Parameter("DLD[4571]: No CMOS");
    sensor_->setBlob(name);
}

std::string CameraFacade::get_blob() const {
    if (!sensor_) throw error::Parameter("DLD[4579]: No CMOS");
    return sensor_->getBlob();
}

uint32_t CameraFacade::prepare_measurement(uint32_t milliseconds) {
    if (!sensor_) return milliseconds;
    // ApplyParameters runs only after the correction, and the corrected time is what the caller
    // gets back.
    const uint32_t corrected = sensor_->correct(milliseconds);
    sensor_->ApplyParameters();
    return corrected;
}

} // namespace device
