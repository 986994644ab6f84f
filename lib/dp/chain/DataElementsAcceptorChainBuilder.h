#pragma once

#include <array>
#include <memory>

#include "dp/bulk/BulkFileParam.h"
#include "dp/chain/ChainSettings.h"
#include "dp/chain/iDataElementAcceptor.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace udps {
class iProcessorDataOutput;
} // namespace udps

namespace dp {


constexpr std::size_t kChainReferenceChannels = 16;
// Per channel its reference channel; negative for none.
using ReferenceChannels = std::array<int, kChainReferenceChannels>;

// Builds the chain for the device kind and the kind of stream its format
// describes, from the sink outwards: every stage is put in front of the chain
// built so far, so the last one added is the head. The sink hands its results
// to `output` and the end of each measurement to `eom`. The bulk parameter
// is only visited.
//
// Fails with dp::InitError (3DDLD, FLIM on a delay-line stream, multi-hit
// 2DDLD, kinds without a chain), error::NotImplemented (DCA) or the bulk
// file's error; whatever was built is destroyed then.
std::unique_ptr<iDataElementAcceptor> build_acceptor_chain(
    const ChainSettings& settings, const ReferenceChannels& references, udps::iProcessorDataOutput& output,
    vocabulary::EOMAcceptor& eom, const bulk_file::iParam& bulk);

} // namespace dp
