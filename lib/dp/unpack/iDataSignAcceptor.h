#pragma once

#include <memory>

#include "dp/signs/iControlSignAcceptor.h"
#include "dp/unpack/iUnpacker.h"

namespace dp {

class iDataElementAcceptor;

// Turns the data words of a stream (every word that is not a control sign)
// into data elements, in the layout of the device's input format.
template <class W>
class iDataSignAcceptor {
public:
    virtual ~iDataSignAcceptor() = default;

    // One data word; its element, if it makes one, goes to `chain`.
    virtual void accept(W word, iDataElementAcceptor& chain) = 0;
    // Forgets what the extraction carries from word to word (the Secunda
    // high part): the stream begins anew.
    virtual void restart() = 0;

    // An unpacker whose data words run through this acceptor's extraction
    // compiled into its loop, so that a data word costs no call besides the
    // chain's. The unpacker takes a copy of the extraction, with any state it
    // carries between words; it keeps no reference to this acceptor and owns
    // neither the chain nor the table.
    virtual std::unique_ptr<iUnpacker> make_unpacker(iDataElementAcceptor& chain,
                                                     const ControlSignTable& table) const = 0;
};

} // namespace dp
