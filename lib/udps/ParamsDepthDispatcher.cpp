/*
 * Maps a depth code to a new stateless object owned by the caller, whose accept() calls the one
 * dispatcher method for that cell type; codes outside 0 to 5, negative ones included, throw.
 */
#include "udps/ParamsDepthDispatcher.h"

#include "core/errors.h"

namespace udps {

std::unique_ptr<iParamsDepth> make_params_depth(int32_t depth) {
    switch (depth) {
    case 0: return std::make_unique<BitSize8>();
    case 1: return std::make_unique<BitSize16>();
    case 2: return std::make_unique<BitSize32>();
    case 3: return std::make_unique<BitSize64>();
    case 4: return std::make_unique<BitSizeF32>();
    case 5: return std::make_unique<BitSizeF64>();
    default: throw error::Parameter("udps\\ParamsDepthDispatcher[23]: Could not create BitSize object\n");
    }
}

} // namespace udps
