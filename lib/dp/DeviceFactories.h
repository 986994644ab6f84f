#pragma once

#include "device/ProcessingFactories.h"

namespace dp {

// The data-processing thread of this floor, with the transformations it
// makes, as a device takes them when it is opened.
device::ProcessingFactories processing_factories();

} // namespace dp
