#pragma once

#include <array>
#include <memory>

namespace dp {

class iDataElementAcceptor;
class iUnpackerControl;

// What one control-sign code does: to the chain, and to the unpacker's
// reading of the following words.
class iControlSignAcceptor {
public:
    virtual ~iControlSignAcceptor() = default;
    virtual void act(iDataElementAcceptor& chain, iUnpackerControl& control) const = 0;
};

// The handlers of the 16 control-sign codes, indexed by code (word & 15).
using ControlSignTable = std::array<std::unique_ptr<iControlSignAcceptor>, 16>;

} // namespace dp
