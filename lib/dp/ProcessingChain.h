#pragma once

#include <memory>

#include "dp/chain/iDataElementAcceptor.h"

namespace dp {

class iProcessingHost;

// The chain of data processing one for the host's device, from its head to
// the sink that hands elements to the device's pipes: reads the reference
// channels (TDC:ReferenceChannel0 to 15), decides on bulk saving and builds
// the chain from the device's settings. Fails as the builder does, and with
// error::NotImplemented when bulk saving is asked for on words that are
// neither 32 nor 64 bits wide.
std::unique_ptr<iDataElementAcceptor> build_processing_chain(iProcessingHost& host);

} // namespace dp
