/*
 * Supplies make_processing_thread by address; no thread object is made here.
 */
#include "dp/DeviceFactories.h"

#include "dp/DataProcessingThread.h"

namespace dp {

device::ProcessingFactories processing_factories() { return {&make_processing_thread}; }

} // namespace dp
