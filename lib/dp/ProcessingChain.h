#pragma once

#include <memory>

#include "dp/chain/iDataElementAcceptor.h"

class iProcessorDataOutput;

namespace dp {

class EOMAcceptor;

// The chain of data processing one, from its head to the sink that hands
// elements to the device's pipes. The stages between come with the chain's
// configuration; today the head is the sink.
std::unique_ptr<iDataElementAcceptor> build_processing_chain(iProcessorDataOutput& output, EOMAcceptor& eom);

} // namespace dp
