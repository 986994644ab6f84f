#pragma once

#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "vocabulary/words/FlimScanSettings.h"

namespace dp {

// The FLIM chain's stage. It holds the scanner settings the device had when
// the chain was built. The unpacker drops the word that follows a line or
// pixel sign, so no pixel ever begins here and every element and event goes
// on unchanged.
class DataElementAcceptorDecoFlim : public DataElementAcceptorDeco {
public:
    DataElementAcceptorDecoFlim(std::unique_ptr<iDataElementAcceptor> next, vocabulary::FlimScanSettings settings);

    std::string describe() const override;

    const vocabulary::FlimScanSettings& settings() const { return settings_; }

private:
    vocabulary::FlimScanSettings settings_;
};

} // namespace dp
