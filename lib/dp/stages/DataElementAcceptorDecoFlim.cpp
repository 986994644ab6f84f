/*
 * Hands the next acceptor to the base class and keeps the scanner settings; of the chain's
 * operations only describe() is overridden.
 */
#include "dp/stages/DataElementAcceptorDecoFlim.h"

#include <utility>

namespace dp {

DataElementAcceptorDecoFlim::DataElementAcceptorDecoFlim(std::unique_ptr<iDataElementAcceptor> next,
                                                         vocabulary::FlimScanSettings settings)
    : DataElementAcceptorDeco(std::move(next)), settings_(std::move(settings)) {}

std::string DataElementAcceptorDecoFlim::describe() const { return "[flim] -> " + next().describe(); }

} // namespace dp
