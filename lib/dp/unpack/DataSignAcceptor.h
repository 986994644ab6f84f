#pragma once

#include <memory>
#include <utility>

#include "dp/unpack/Unpacker.h"
#include "dp/unpack/iDataSignAcceptor.h"

namespace dp {

// The data-sign acceptor of one word layout: `Extract` is the sequence of
// field extractors (an fe::Pipeline) chosen for the input format at set-up.
template <class W, class Extract>
class DataSignAcceptor final : public iDataSignAcceptor<W> {
public:
    explicit DataSignAcceptor(Extract extract) : extract_(std::move(extract)) {}

    void accept(W word, iDataElementAcceptor& chain) override { extract_.accept(word, chain); }
    void restart() override { extract_.restart(); }

    std::unique_ptr<iUnpacker> make_unpacker(iDataElementAcceptor& chain,
                                             const ControlSignTable& table) const override {
        return std::make_unique<Unpacker<W, Extract>>(chain, table, extract_);
    }

private:
    Extract extract_;
};

} // namespace dp
