#pragma once

#include "dp/signs/iControlSignAcceptor.h"

namespace dp {

class iDataElementAcceptor;
class iUnpackerControl;

// The idle state of an unpacker that waits between measurements: data words
// are ignored, and of the control signs only StartMeasure (code 12) acts;
// every other code is a Nop to the chain.
class StateIdle {
public:
    static constexpr bool kIdles = true;

    StateIdle();

    void act(unsigned code, iDataElementAcceptor& chain, iUnpackerControl& control) const {
        table_[code]->act(chain, control);
    }

private:
    ControlSignTable table_;
};

} // namespace dp
