#pragma once

#include <cstdint>
#include <memory>

namespace udps {

// Receives the one call a depth object makes: the cell type that the depth
// code of a pipe parameter record names.
class iParamsDepthDispatcher {
public:
    virtual ~iParamsDepthDispatcher() = default;
    virtual void F64() = 0;
    virtual void F32() = 0;
    virtual void U64() = 0;
    virtual void U32() = 0;
    virtual void U16() = 0;
    virtual void U8() = 0;
};

class iParamsDepth {
public:
    virtual ~iParamsDepth() = default;
    virtual void accept(iParamsDepthDispatcher& dispatcher) const = 0;
};

template <void (iParamsDepthDispatcher::*Operation)()>
class ParamsDepthOf final : public iParamsDepth {
public:
    void accept(iParamsDepthDispatcher& dispatcher) const override { (dispatcher.*Operation)(); }
};

using BitSize8 = ParamsDepthOf<&iParamsDepthDispatcher::U8>;
using BitSize16 = ParamsDepthOf<&iParamsDepthDispatcher::U16>;
using BitSize32 = ParamsDepthOf<&iParamsDepthDispatcher::U32>;
using BitSize64 = ParamsDepthOf<&iParamsDepthDispatcher::U64>;
using BitSizeF32 = ParamsDepthOf<&iParamsDepthDispatcher::F32>;
using BitSizeF64 = ParamsDepthOf<&iParamsDepthDispatcher::F64>;

// The object for a depth code 0 to 5; any other code: error::Parameter.
std::unique_ptr<iParamsDepth> make_params_depth(int32_t depth);

} // namespace udps
