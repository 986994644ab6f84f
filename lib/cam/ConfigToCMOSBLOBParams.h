#pragma once

#include "zkTDC1.h"

class IConfiguration;

namespace cam {

// The camera parameter records as the device's configuration describes them
// (CMOS: keys with the readers' defaults); what zk_tdc_get_cmos_and_smoothers_params
// and zk_tdc_get_blob_parameters report.

// error::Parameter -7 for a CMOS:ShutterMode that is no sensor shutter code.
void config_to_cmos_params(const IConfiguration& configuration, zk_CmosSmootherParameters& params);
void config_to_blob_params(const IConfiguration& configuration, zk_BlobParameters& params);

} // namespace cam
