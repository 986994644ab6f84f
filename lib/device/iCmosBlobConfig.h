#pragma once

#include "zkTDC1.h"

namespace device {

// The camera parameter changes the device facade hands to the device object
// after its own checks. Each operation raises error::NotSupported when the
// device has no camera sensor; errors of the sensor pass unchanged.
class iCmosBlobConfig {
public:
    virtual ~iCmosBlobConfig() = default;
    virtual void set_cmos_params(const zk_CmosSmootherParameters& params) = 0;
    virtual void set_blob_params(const zk_BlobParameters& params) = 0;
    // Single-slope exposure time in microseconds and frames per measurement.
    virtual void set_exposure(unsigned exposure, unsigned frames) = 0;
};

} // namespace device
