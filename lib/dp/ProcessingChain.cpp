#include "dp/ProcessingChain.h"

#include "dp/chain/DataElementAcceptor.h"

namespace dp {

std::unique_ptr<iDataElementAcceptor> build_processing_chain(iProcessorDataOutput& output, EOMAcceptor& eom) {
    return std::make_unique<DataElementAcceptor>(output, eom);
}

} // namespace dp
