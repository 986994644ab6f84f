#include "dp/DeviceFactories.h"

#include "dp/DataProcessingThread.h"
#include "dp/transform/MakeTransformation.h"

namespace dp {

ProcessingFactories processing_factories() { return {&make_processing_thread, &make_transformation}; }

} // namespace dp
