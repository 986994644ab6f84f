/*
 * Instantiates the hit assembly, whose members the header defines, for both word widths and
 * variants.
 */
#include "dp/zero/tdc/HitAssembly.h"

namespace dp::zero {

template class HitAssembly<uint32_t, ZeroVariant::Zero>;
template class HitAssembly<uint64_t, ZeroVariant::Zero>;
template class HitAssembly<uint32_t, ZeroVariant::Two>;
template class HitAssembly<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
