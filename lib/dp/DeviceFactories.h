#pragma once

#include "device/ProcessingFactories.h"

namespace dp {

// The data-processing thread and the transformations of this floor, as a
// device takes them when it is opened.
ProcessingFactories processing_factories();

} // namespace dp
