#pragma once

#include <memory>

#include "dp/transform/iPositionTransformation.h"

class IConfiguration;
namespace device {
struct DevParams;
} // namespace device

namespace dp {

// The transformation of the device kind `dev.device_type`; `dld_stream` is
// true when the input words carry no time-data field. Reads the calibration
// files from the current directory. error::BadConfigurationFile when the
// correction grid file cannot be taken.
std::unique_ptr<dp::iPositionTransformation> make_transformation(const device::DevParams& dev,
                                                                 const IConfiguration& config, bool dld_stream);

} // namespace dp
