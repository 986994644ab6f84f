#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"

namespace dp::one {

// Folds times into one period of the start signal: v becomes
// ((32 v) mod M) / 32, with M in 1/32 of a time bin.
template <class Base>
class DataElementAcceptorDecoModuloApplier : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t modulo = 0;
    };

    explicit DataElementAcceptorDecoModuloApplier(InitParam p) : Base(std::move(p.next)), modulo_(p.modulo) {}

    void accept_dld(const dp::DldDataElement& element) override {
        dp::DldDataElement folded = dp::fieldwise(element);
        folded.sum = fold(folded.sum);
        this->next().accept_dld(folded);
    }
    void accept_tdc(const dp::TdcDataElement& element) override {
        dp::TdcDataElement folded = dp::fieldwise(element);
        folded.time_data = fold(folded.time_data);
        this->next().accept_tdc(folded);
    }

    std::string describe() const override { return "[modulo] -> " + this->next().describe(); }

    uint32_t modulo() const { return modulo_; }

private:
    // A modulo of 0 folds nothing: the builder never adds the stage for it,
    // and it must not divide by zero when built by hand.
    uint64_t fold(uint64_t v) const { return modulo_ == 0 ? v : ((v << 5) % modulo_) >> 5; }

    uint32_t modulo_;
};

} // namespace dp::one
