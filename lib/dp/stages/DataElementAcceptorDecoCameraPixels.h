#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"

namespace dp::one {

// The camera chain's stage: the line data of a camera stream ends here.
template <class Base>
class DataElementAcceptorDecoCameraPixels : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
    };

    explicit DataElementAcceptorDecoCameraPixels(InitParam p) : Base(std::move(p.next)) {}

    void accept_line_data(uint32_t) override {}

    std::string describe() const override { return "[camera pixel] -> " + this->next().describe(); }
};

} // namespace dp::one
